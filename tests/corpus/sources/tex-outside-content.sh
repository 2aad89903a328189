#!/usr/bin/env bash
# Remakes tests/corpus/tex-outside-content.pdf: writes the small photo the page
# shows, then runs pdflatex twice (hyperref's destinations settle on the
# second run) on sources/tex-outside-content.tex.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/tex-outside-content.tex" "$work/"
python3 - "$work/photo.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
rows = b''.join(b'\0' + bytes([200, 80, 40]) * 8 for _ in range(8))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0))
       + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
open(sys.argv[1], 'wb').write(png)
PY
(cd "$work" && for run in 1 2; do pdflatex -interaction=nonstopmode tex-outside-content.tex >/dev/null; done)
cp "$work/tex-outside-content.pdf" "$here/../tex-outside-content.pdf"
