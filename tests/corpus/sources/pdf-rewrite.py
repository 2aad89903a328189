#!/usr/bin/env python3
"""Rewrites a PDF with classic xref: replaces or adds objects, rebuilds the table.
usage: rewrite.py IN OUT 'NUM=<text>' ...  (text is the object body)"""
import re, sys
data = open(sys.argv[1], 'rb').read()
edits = {}
for arg in sys.argv[3:]:
    n, body = arg.split('=', 1)
    edits[int(n)] = body.encode('latin-1')
head_end = data.index(b'\n', data.index(b'%PDF-')) + 1
# keep the binary comment line
second = data.index(b'\n', head_end) + 1
out = bytearray(data[:second])
objs = {}
for m in re.finditer(rb'(?m)^(\d+) (\d+) obj\b', data):
    n = int(m.group(1))
    end = data.index(b'endobj', m.end()) + len(b'endobj')
    objs[n] = data[m.start():end]
for n, body in edits.items():
    objs[n] = b'%d 0 obj\n' % n + body + b'\nendobj'
trailer = re.findall(rb'trailer\s*(<<.*?>>)\s*startxref', data, re.S)[-1]
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += objs[n] + b'\n'
size = max(objs) + 1
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % size
for n in range(1, size):
    out += (b'%010d 00000 n \n' % offsets[n]) if n in offsets else b'0000000000 00000 f \n'
trailer = re.sub(rb'/Size \d+', b'/Size %d' % size, trailer)
out += b'trailer ' + trailer + b'\nstartxref\n%d\n%%%%EOF\n' % xref
open(sys.argv[2], 'wb').write(out)
