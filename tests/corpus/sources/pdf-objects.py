#!/usr/bin/env python3
"""Writes a small PDF from object bodies: pdf-objects.py OUT [--trailer=ENTRIES] BODY1 BODY2 ...
(object i is BODYi; a body 'stream:DICT|DATA' becomes a stream; the trailer holds
/Size and ENTRIES, by default /Root 1 0 R)."""
import sys
trailer = '/Root 1 0 R'
if len(sys.argv) > 2 and sys.argv[2].startswith('--trailer='):
    trailer = sys.argv.pop(2)[len('--trailer='):]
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
out += b'trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n' % (len(offs) + 1, trailer.encode(), x)
open(sys.argv[1], 'wb').write(out)
