#!/usr/bin/env python3
"""Writes the input of cairo-transparency.pdf to standard output: one page with
text, two overlapping shapes at half opacity, a multiplied transparency group
and an image under a soft mask (a left-to-right fade)."""
import sys
import zlib

W, H = 64, 32
rgb = bytes(v for y in range(H) for x in range(W) for v in (200, 40 + 3 * y, 60 + 2 * x))
alpha = bytes(x * 255 // (W - 1) for y in range(H) for x in range(W))

content = b"""BT /F1 20 Tf 72 760 Td (Layers and glass) Tj ET
BT /F1 11 Tf 72 736 Td (Shapes drawn at half opacity over text.) Tj ET
/GS1 gs 0.1 0.3 0.8 rg 72 560 220 140 re f
0.9 0.2 0.1 rg 180 500 220 140 re f
/G1 Do
q 256 0 0 128 300 300 cm /Im1 Do Q
"""
group = b"/GS2 gs 0.2 0.7 0.3 rg 100 250 150 150 re f 0.9 0.8 0.1 rg 160 310 150 150 re f"

objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources"
    b" << /Font << /F1 5 0 R >> /ExtGState << /GS1 6 0 R >> /XObject << /G1 7 0 R /Im1 8 0 R >> >> >>",
    None,  # content
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    b"<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
    None,  # group
    None,  # image
    None,  # mask
    b"<< /Type /ExtGState /BM /Multiply /ca 0.8 >>",
]


def stream(data, extra=b""):
    packed = zlib.compress(data)
    return b"<< /Length %d /Filter /FlateDecode %s >>\nstream\n" % (len(packed), extra) + packed + b"\nendstream"


objects[3] = stream(content)
objects[6] = stream(group, b"/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Group << /S /Transparency /I true >>"
                    b" /Resources << /ExtGState << /GS2 10 0 R >> >>")
objects[7] = stream(rgb, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
                    b" /BitsPerComponent 8 /SMask 9 0 R" % (W, H))
objects[8] = stream(alpha, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray"
                    b" /BitsPerComponent 8" % (W, H))

out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
sys.stdout.buffer.write(out)
