#!/usr/bin/env python3
"""Writes a small PDF from object bodies: mkpdf.py OUT BODY1 BODY2 ... (object i is BODYi;
a body 'stream:DICT|DATA' becomes a stream). Object 1 is the catalog."""
import sys
out = bytearray(b'%PDF-1.7\n%\xe2\xe3\xcf\xd3\n')
offs = []
for i, body in enumerate(sys.argv[2:], 1):
    offs.append(len(out))
    if body.startswith('stream:'):
        d, data = body[7:].split('|', 1)
        data = data.encode('latin-1')
        obj = b'<< %s /Length %d >>\nstream\n' % (d.encode(), len(data)) + data + b'\nendstream'
    else:
        obj = body.encode('latin-1')
    out += b'%d 0 obj\n' % i + obj + b'\nendobj\n'
x = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(offs) + 1)
for o in offs: out += b'%010d 00000 n \n' % o
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(offs) + 1, x)
open(sys.argv[1], 'wb').write(out)
