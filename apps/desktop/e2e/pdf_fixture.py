"""Small PDF files for the end-to-end tests, written from scratch: Letter
pages with one large line of Helvetica text each, at a known place, so a test
can look for the text's pixels where the page has text and for white paper
where it has none.
"""

import os
import shutil
import subprocess
import zlib

from harness import E2EError

PAGE_WIDTH = 612  # points, US Letter
PAGE_HEIGHT = 792
# The box (left, bottom, right, top, in points) that holds each page's text.
TEXT_BOX = (72, 680, 400, 730)
_FONT_SIZE = 40
_BASELINE = (72, 690)


def simple_pdf(page_count, texts=None):
    """The bytes of a PDF of `page_count` pages, page n reading "Page n", or
    texts[n - 1] when `texts` is given (plain ASCII without parentheses)."""
    return pdf_of_pages([page_line(n, texts[n - 1] if texts else None) for n in range(1, page_count + 1)])


def page_line(n, text=None):
    """The content of page n of simple_pdf: "Page n", or `text`, in the text box."""
    return f"BT /F1 {_FONT_SIZE} Tf {_BASELINE[0]} {_BASELINE[1]} Td ({text or f'Page {n}'}) Tj ET"


def pdf_of_pages(contents):
    """The bytes of a PDF of Letter pages drawn by `contents` (one content
    stream each), with Helvetica as the font /F1."""
    objects = {}
    catalog, pages, font = 1, 2, 3
    next_number = 4
    kids = []
    page_count = len(contents)
    for text in contents:
        content = text.encode()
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
    return pdf_bytes(objects, catalog)


def pdf_bytes(objects, catalog):
    """A PDF file of `objects` (number: body bytes) with a classic cross-reference table."""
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


def _pdf_string(text):
    """A literal string of WinAnsi text."""
    raw = text.encode("cp1252")
    return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def write_scanned_pdf(path, lines, dpi=150):
    """A one-page Letter PDF that is only a grey picture of `lines` of large
    Helvetica text, as a scanner makes it: it has no text to find until its
    words are recognised."""
    if shutil.which("pdftoppm") is None:
        raise E2EError("pdftoppm is not installed (scripts/setup installs the independent readers)")
    content = bytearray(b"BT /F1 30 Tf 40 TL 72 680 Td")
    for line in lines:
        content += b" " + _pdf_string(line) + b" Tj T*"
    content += b" ET"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Font << /F1 5 0 R >> >> "
            b"/Contents 4 0 R >>" % (PAGE_WIDTH, PAGE_HEIGHT)),
        4: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), bytes(content)),
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    text_pdf = path + ".text.pdf"
    with open(text_pdf, "wb") as f:
        f.write(pdf_bytes(objects, 1))
    # Poppler renders the text page to a grey picture (PGM: a short header, then one byte a pixel).
    stem = path + ".scan"
    subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-singlefile", text_pdf, stem],
                   check=True, capture_output=True, timeout=60)
    with open(stem + ".pgm", "rb") as f:
        pgm = f.read()
    os.remove(text_pdf)
    os.remove(stem + ".pgm")
    magic, width, height, maxval, pixels = pgm.split(maxsplit=4)
    if magic != b"P5" or maxval != b"255":
        raise E2EError(f"pdftoppm wrote an unexpected picture ({magic!r}, max {maxval!r})")
    packed = zlib.compress(pixels)
    draw = b"q %d 0 0 %d 0 0 cm /Scan Do Q" % (PAGE_WIDTH, PAGE_HEIGHT)
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Scan 5 0 R >> >> "
            b"/Contents 4 0 R >>" % (PAGE_WIDTH, PAGE_HEIGHT)),
        4: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(draw), draw),
        5: (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
            b"/Filter /FlateDecode /Length %d >>\nstream\n%s\nendstream" % (int(width), int(height), len(packed), packed)),
    }
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, 1))
    return path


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
    return pdf_bytes(objects, 1)


def write_simple_pdf(path, page_count, texts=None):
    with open(path, "wb") as f:
        f.write(simple_pdf(page_count, texts))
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
