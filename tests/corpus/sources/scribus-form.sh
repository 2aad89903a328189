#!/usr/bin/env bash
# Remakes tests/corpus/scribus-form.pdf: Scribus (the scribus package), run
# without a window, builds the form of scribus-form.py and exports it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
QT_QPA_PLATFORM=offscreen scribus -g -ns -py "$here/scribus-form.py" "$here/../scribus-form.pdf" >/dev/null 2>&1
qpdf --check "$here/../scribus-form.pdf" >/dev/null
