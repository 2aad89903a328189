#!/usr/bin/env bash
# Remakes the corpus files whose text edits once showed wrong or over other
# text: run from tests/corpus (needs python3, and soffice for the LibreOffice one).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
objects=sources/pdf-objects.py
helvetica='<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'

# A title set in clip mode (7 Tr) and filled through its letters, then body text.
python3 "$objects" clip-mode-title.pdf \
  '<< /Type /Catalog /Pages 2 0 R >>' \
  '<< /Type /Pages /Kids [3 0 R] /Count 1 >>' \
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>' \
  'stream:|q BT /F1 40 Tf 72 690 Td 7 Tr (Quarterly) Tj ET 0.1 0.3 0.7 rg 60 670 400 70 re f Q
BT /F2 12 Tf 72 650 Td (Water levels measured at the old bridge.) Tj ET' \
  '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>' \
  "$helvetica"

# A non-embedded Arial,Bold whose Widths give 0 to every code its text does
# not use (as office producers write them); Helvetica's widths stand in.
widths=$(python3 - <<'PY'
helvetica = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
             556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
             1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
             667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
             333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
             556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500]
used = set("Total: 42 litres")
print(" ".join(str(w) if chr(32 + i) in used else "0" for i, w in enumerate(helvetica)))
PY
)
python3 "$objects" font-zero-widths.pdf \
  '<< /Type /Catalog /Pages 2 0 R >>' \
  '<< /Type /Pages /Kids [3 0 R] /Count 1 >>' \
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>' \
  'stream:|BT /F2 14 Tf 72 700 Td (Total: 42 litres) Tj ET
BT /F1 11 Tf 72 680 Td (Measured every morning at the old bridge.) Tj ET' \
  "$helvetica" \
  "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 122 /Widths [$widths] >>"

# A run in the standard Symbol font (Greek letters under Latin codes, no
# ToUnicode), then body text.
python3 "$objects" font-symbol.pdf \
  '<< /Type /Catalog /Pages 2 0 R >>' \
  '<< /Type /Pages /Kids [3 0 R] /Count 1 >>' \
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>' \
  'stream:|BT /F2 14 Tf 72 700 Td (abg) Tj ET
BT /F1 11 Tf 72 680 Td (The angles alpha, beta and gamma of the old bridge.) Tj ET' \
  "$helvetica" \
  '<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>'

# A page tree that lists its first page twice.
python3 "$objects" page-tree-page-listed-twice.pdf \
  '<< /Type /Catalog /Pages 2 0 R >>' \
  '<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>' \
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>' \
  '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 6 0 R >> >> >>' \
  'stream:|BT /F1 12 Tf 72 700 Td (The page listed twice.) Tj ET' \
  "$helvetica" \
  'stream:|BT /F1 12 Tf 72 700 Td (The last page.) Tj ET'

# A paragraph whose first word is followed on its line by a link and more text.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
soffice --headless --infilter="HTML (StarWriter)" --convert-to pdf --outdir "$work" \
  sources/libreoffice-link-line.html >/dev/null
cp "$work/libreoffice-link-line.pdf" libreoffice-link-line.pdf
