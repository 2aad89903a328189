"""Small PDF files for the end-to-end tests, written from scratch: Letter
pages with one large line of Helvetica text each, at a known place, so a test
can look for the text's pixels where the page has text and for white paper
where it has none.
"""

import os
import shutil
import subprocess

from harness import E2EError

PAGE_WIDTH = 612  # points, US Letter
PAGE_HEIGHT = 792
# The box (left, bottom, right, top, in points) that holds each page's text.
TEXT_BOX = (72, 680, 400, 730)
_FONT_SIZE = 40
_BASELINE = (72, 690)


def simple_pdf(page_count):
    """The bytes of a PDF of `page_count` pages, page n reading "Page n"."""
    objects = {}
    catalog, pages, font = 1, 2, 3
    next_number = 4
    kids = []
    for n in range(1, page_count + 1):
        content = f"BT /F1 {_FONT_SIZE} Tf {_BASELINE[0]} {_BASELINE[1]} Td (Page {n}) Tj ET".encode()
        content_number, page_number = next_number, next_number + 1
        next_number += 2
        objects[content_number] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
        objects[page_number] = (
            f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 {PAGE_WIDTH} {PAGE_HEIGHT}] "
            f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {content_number} 0 R >>".encode())
        kids.append(f"{page_number} 0 R")
    objects[catalog] = f"<< /Type /Catalog /Pages {pages} 0 R >>".encode()
    objects[pages] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {page_count} >>".encode()
    objects[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    return _pdf_bytes(objects, catalog)


def _pdf_bytes(objects, catalog):
    """A whole file of the numbered object bodies, with a classic cross-reference table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, objects[number])
    xref_at = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, catalog, xref_at)
    return bytes(out)


# Where the form of form_pdf has its fields (left, bottom, right, top, in points).
NAME_FIELD = (120, 700, 320, 720)
AGREE_BOX = (120, 660, 140, 680)


def form_pdf():
    """The bytes of a one-page form: the label "Name:" beside an empty text
    field "name", and an unticked check box "agree" with Yes and Off appearances."""
    on = b"0 g 4 4 12 12 re f"
    label = b"BT /F1 12 Tf 72 705 Td (Name:) Tj ET"
    box = lambda r: " ".join(str(v) for v in r)
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] /DA (/Helv 12 Tf 0 g) "
           b"/DR << /Font << /Helv 4 0 R >> >> >> >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {PAGE_WIDTH} {PAGE_HEIGHT}] "
            f"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R /Annots [6 0 R 7 0 R] >>").encode(),
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        5: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(label), label),
        6: (f"<< /Type /Annot /Subtype /Widget /F 4 /P 3 0 R /FT /Tx /T (name) /Rect [{box(NAME_FIELD)}] "
            f"/DA (/Helv 12 Tf 0 g) >>").encode(),
        7: (f"<< /Type /Annot /Subtype /Widget /F 4 /P 3 0 R /FT /Btn /T (agree) /V /Off /AS /Off "
            f"/Rect [{box(AGREE_BOX)}] /AP << /N << /Yes 8 0 R /Off 9 0 R >> >> >>").encode(),
        8: b"<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length %d >>\nstream\n%s\nendstream" % (len(on), on),
        9: b"<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
    }
    return _pdf_bytes(objects, 1)


def write_simple_pdf(path, page_count):
    with open(path, "wb") as f:
        f.write(simple_pdf(page_count))
    return path


def write_unindexed_pdf(path, object_count):
    """A hostile file: one blank page among `object_count` tiny objects, with
    no cross-reference table and a trailer that points past the end, so a
    reader must rebuild the index from every object in the file."""
    with open(path, "wb") as f:
        f.write(b"%%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] >>\nendobj\n" % (PAGE_WIDTH, PAGE_HEIGHT))
        f.write(b"".join(b"%d 0 obj\nnull\nendobj\n" % n for n in range(4, object_count)))
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n999999999\n%%%%EOF\n" % object_count)
    return path


def write_protected_pdf(path, page_count, user_password, owner_password):
    """A copy of simple_pdf encrypted with AES-256 by qpdf."""
    if shutil.which("qpdf") is None:
        raise E2EError("qpdf is not installed (scripts/setup installs the independent readers)")
    plain = path + ".plain.pdf"
    write_simple_pdf(plain, page_count)
    subprocess.run(["qpdf", "--encrypt", user_password, owner_password, "256", "--", plain, path],
                   check=True, capture_output=True, timeout=30)
    os.remove(plain)
    return path
