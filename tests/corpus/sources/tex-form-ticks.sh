#!/usr/bin/env bash
# Remakes tests/corpus/tex-form-ticks.pdf from tex-form-ticks.tex with pdflatex
# (texlive-latex-base, texlive-latex-recommended).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/tex-form-ticks.tex" "$work/"
(cd "$work" && SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1 \
  pdflatex -interaction=nonstopmode tex-form-ticks.tex >/dev/null)
cp "$work/tex-form-ticks.pdf" "$here/../tex-form-ticks.pdf"
