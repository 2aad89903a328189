# Run by scribus-form.sh inside Scribus (scribus -g -py): a one-page form with
# a text field and two check boxes, exported by Scribus's own PDF writer.
# Scribus writes its check boxes with an empty font name in their DA and in
# the text of their "on" appearance.
import sys

import scribus

FONT = "Nimbus Sans Regular"  # fonts-urw-base35: a small Type 1 font to embed
TEXT_FIELD, CHECK_BOX = 2, 3

scribus.newDocument(scribus.PAPER_A4, (40, 40, 40, 40), scribus.PORTRAIT, 1, scribus.UNIT_POINTS,
                    scribus.NOFACINGPAGES, scribus.FIRSTPAGERIGHT, 1)
def label(x, y, text):
    frame = scribus.createText(x, y, 150, 20)
    scribus.setText(text, frame)
    scribus.setFont(FONT, frame)

label(60, 60, "Name:")
field = scribus.createPdfAnnotation(TEXT_FIELD, 180, 60, 200, 20, "name")
scribus.setFont(FONT, field)
for y, caption in [(100, "Subscribe"), (130, "Agree")]:
    label(90, y, caption)
    scribus.createPdfAnnotation(CHECK_BOX, 60, y, 16, 16, caption.lower())
pdf = scribus.PDFfile()
pdf.file = sys.argv[1]
pdf.save()
