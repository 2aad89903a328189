#!/usr/bin/env python3
"""End-to-end test of the page-numbers and watermark dialogs: the real
program with its embedded front end, driven as a user drives it. On a
three-page document: number the pages from the page-numbers dialog and see
its notice, then add a watermark with a picture from the watermark dialog,
set its title in the properties dialog, save, and read the file back with
poppler's tools.

    stamps_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

The picture is handed to the dialog's file field from inside the page (a PNG
drawn on a canvas): the native file chooser is not part of what is tested.
Exits 0 when every check passes, 1 on a failure (also when poppler's tools are
missing), 77 when Xvfb or WebKitWebDriver is missing or the program embeds the
placeholder page.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import Harness, wait_until
from page_steps import C_LOCALE, by_id, click, close_editor, editor_main, queue_answer, save_and_wait, shown, text_of, wait_text
from shell_test import check, passed

OVERALL_LIMIT = 80  # seconds

# A 40 x 20 PNG (red on the left, blue on the right) put into the logo field
# as the user's chosen file would be.
CHOOSE_PICTURE = """
const [css, done] = arguments;
const c = document.createElement('canvas');
c.width = 40; c.height = 20;
const g = c.getContext('2d');
g.fillStyle = '#d00'; g.fillRect(0, 0, 20, 20);
g.fillStyle = '#00d'; g.fillRect(20, 0, 20, 20);
c.toBlob((blob) => {
  const input = document.querySelector(css);
  const files = new DataTransfer();
  files.items.add(new File([blob], 'logo.png', {type: 'image/png'}));
  input.files = files.files;
  input.dispatchEvent(new Event('change', {bubbles: true}));
  done(true);
}, 'image/png');
"""


def run_tool(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=30).stdout


def words(path):
    """Per page, the words of `pdftotext -bbox` as (text, x centre, y centre) in points from the top-left."""
    pages = []
    for line in run_tool("pdftotext", "-bbox", path, "-").splitlines():
        line = line.strip()
        if line.startswith("<page "):
            pages.append([])
        elif line.startswith("<word ") and pages:
            attrs = dict(part.split("=", 1) for part in line[6:line.index(">")].split())
            box = [float(attrs[k].strip('"')) for k in ("xMin", "yMin", "xMax", "yMax")]
            text = line[line.index(">") + 1:line.rindex("</word>")]
            pages[-1].append((text, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2))
    return pages


def dialog_gone(s, testid):
    wait_until(lambda: not shown(s, by_id(testid)), 20, f"the {testid} to close")


def test_page_numbers(s):
    click(s, '[data-mode="edit"]')
    click(s, '[data-command="numbering"]')
    wait_until(lambda: shown(s, by_id("page-numbers-dialog")), 5, "the page-numbers dialog")
    check(text_of(s, by_id("page-numbers-apply")) == "Number all 3 pages", "the dialog offers to number all 3 pages")
    s.send_keys(by_id("numbering-prefix"), "No. ")
    wait_text(s, by_id("numbering-first-label"), "First page will read No. 1")
    passed("the first label follows the prefix")
    click(s, by_id("page-numbers-apply"))
    dialog_gone(s, "page-numbers-dialog")
    wait_until(lambda: "Pages numbered — Ctrl+Z undoes it." in (text_of(s, by_id("toast")) or ""), 5, "the notice")
    check("Number pages" in text_of(s, by_id("toast")), "the notice is titled Number pages")


def test_watermark(s):
    click(s, '[data-command="watermark"]')
    wait_until(lambda: shown(s, by_id("watermark-dialog")), 5, "the watermark dialog")
    # Horizontal, so that poppler reads the text back as words.
    s.execute("const e = document.querySelector(arguments[0]); e.value = '0';"
              "e.dispatchEvent(new Event('change', {bubbles: true}));", by_id("watermark-angle"))
    check(s.execute_async(CHOOSE_PICTURE, by_id("watermark-logo-file")), "a picture is chosen")
    wait_text(s, by_id("watermark-logo-name"), "logo.png")
    check(text_of(s, by_id("watermark-logo")) == "Change logo", "the logo button now offers to change it")
    click(s, by_id("watermark-apply"))
    dialog_gone(s, "watermark-dialog")
    passed("the watermark is applied and its dialog closes")


def test_properties(s):
    click(s, '[data-command="properties"]')
    wait_until(lambda: shown(s, by_id("properties-facts")), 10, "the properties dialog to read the document")
    s.send_keys(by_id("properties-title"), "Stamped")
    click(s, by_id("properties-apply"))
    wait_until(lambda: "Document properties changed" in (text_of(s, by_id("toast")) or ""), 10, "the notice")
    check(shown(s, by_id("properties-dialog")), "the properties dialog stays open after saving")
    click(s, by_id("properties-dialog", " header button"))
    wait_until(lambda: not shown(s, by_id("properties-dialog")), 5, "the properties dialog to close")


def test_saved(s, path):
    save_and_wait(s)
    pages = words(path)
    check(len(pages) == 3, "the saved file has three pages")
    for n, page in enumerate(pages, start=1):
        texts = [w[0] for w in page]
        check(f"Page {n}" in " ".join(texts), f"page {n} keeps its own text")
        # The lowest word reading the number (the page's own text has it at the top).
        number = max((w for w in page if w[0] == str(n)), key=lambda w: w[2], default=None)
        check(number and abs(number[1] - 306) < 30 and number[2] > 792 - 40,
              f"page {n} reads No. {n} at the bottom centre ({number})")
        check("CONFIDENTIAL" in texts, f"page {n} carries the watermark text")
    check("Title:           Stamped\n" in run_tool("pdfinfo", path), "pdfinfo reads the title set in the dialog")
    images = run_tool("pdfimages", "-list", path)
    check(" 40    20  rgb " in images and " 40    20  gray " in images and "smask" in images,
          "the picture is embedded once at its size, with its transparency as a soft mask")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="stamps-") as h:
        work = os.path.join(h.tmp, "work")
        os.makedirs(work)
        path = pdf_fixture.write_simple_pdf(os.path.join(work, "three.pdf"), 3)
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        queue_answer(s, path)
        click(s, by_id("open-button"))
        wait_text(s, by_id("page-indicator"), "Page 1 of 3")
        print("page numbers", flush=True)
        test_page_numbers(s)
        print("watermark", flush=True)
        test_watermark(s)
        print("properties", flush=True)
        test_properties(s)
        print("save", flush=True)
        test_saved(s, path)
        close_editor(s, os.path.join(args.out, "velmora-stamps.png"))


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("pdfinfo", "pdftotext", "pdfimages"))


if __name__ == "__main__":
    sys.exit(main())
