#!/usr/bin/env python3
"""Writes one of two hand-written files to standard output, each with a font
that tells less than a text edit needs (Helvetica's metrics stand in for Arial's):

  font-widths.py without   a title line whose first word is set in a Type 3
                           font (whose widths the editor does not read), the
                           rest in Helvetica
  font-widths.py to-z      a wrapped paragraph in an Arial whose Widths run
                           from the space to "z" only
"""
import sys

HELVETICA = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
             556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
             1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
             667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
             333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
             556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500]  # codes 32 to 122

kind = sys.argv[1] if len(sys.argv) > 1 else ""
glyph = b"600 0 0 0 500 700 d1 50 0 400 700 re f"
extra = []
if kind == "without":
    # A Type 3 font drawing R, e, o, p, r and t as bars: its widths are for
    # PDFium to read, not for the text editor, which reads none from Type 3.
    widths = b" ".join(b"600" if 82 + i in (82, 101, 111, 112, 114, 116) else b"0" for i in range(35))
    f2 = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0]"
          b" /CharProcs << /R 7 0 R /e 7 0 R /o 7 0 R /p 7 0 R /r 7 0 R /t 7 0 R >>"
          b" /Encoding << /Type /Encoding /Differences [82 /R 101 /e 111 /o /p 114 /r 116 /t] >>"
          b" /FirstChar 82 /LastChar 116 /Widths [" + widths + b"] /Resources << >> >>")
    extra = [b"<< /Length %d >>\nstream\n" % len(glyph) + glyph + b"\nendstream"]
    content = (b"BT /F2 14 Tf 72 720 Td (Report) Tj /F1 14 Tf ( no. 7 for May) Tj ET\n"
               b"BT /F1 11 Tf 72 690 Td (Measured every morning at the old bridge.) Tj ET\n")
elif kind == "to-z":
    widths = b" ".join(str(w).encode() for w in HELVETICA)
    f2 = (b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding"
          b" /FirstChar 32 /LastChar 122 /Widths [" + widths + b"] >>")
    content = (b"BT /F2 12 Tf 14 TL 72 700 Td (The river carries water from the hills down to) Tj"
               b" T* (the sea, and this short report tells how its flow) Tj T* (was measured.) Tj ET\n")
else:
    sys.exit("usage: font-widths.py without|to-z")

objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
    b" /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    f2,
] + extra
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
sys.stdout.buffer.write(bytes(out))
