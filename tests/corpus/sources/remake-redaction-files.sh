#!/usr/bin/env bash
# Remakes ghostscript-standard-faces.pdf and libreoffice-tight-lines.pdf from
# their sources here (Ghostscript and LibreOffice, as scripts/setup installs
# them). Run from anywhere; the files are written to the folder above.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
corpus=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The standard faces left unembedded: font dictionaries without Widths,
# Encoding or descriptor, lines set 1.2 sizes apart.
ps2pdf -dEmbedAllFonts=false "$here/ghostscript-standard-faces.ps" "$corpus/ghostscript-standard-faces.pdf"
# Lines set closer than their glyph boxes are tall (DejaVu Sans at 85 %).
cp "$here/libreoffice-tight-lines.fodt" "$work/"
(cd "$work" && soffice --headless --convert-to pdf libreoffice-tight-lines.fodt >/dev/null)
cp "$work/libreoffice-tight-lines.pdf" "$corpus/"
