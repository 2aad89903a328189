#!/usr/bin/env python3
"""End-to-end tests of the exports: the real program with its embedded front
end, driven as a user drives it. A one-page document (one page, so that its
line is body text rather than a running header) is exported as Word and as
Markdown into a chosen folder (the Word file read back by Python's zipfile,
the Markdown file as text); then two pictures opened from the open button and
"Add images…" become a PDF that opens in a new tab (checked with pdfinfo).

    export_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Native dialogs are answered under automation. Exits 0 when every check
passes, 1 on a failure (also when poppler's tools are missing), 77 when Xvfb
or WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import struct
import subprocess
import sys
import zipfile
import zlib

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, click, close_editor, queue_answer, shown, text_of, wait_text
from shell_test import check

OVERALL_LIMIT = 120  # seconds


def dialog(s):
    return s.execute(
        "const d = document.querySelector('[data-testid=\"dialog\"]');"
        "return d ? {title: d.querySelector('[data-testid=\"dialog-title\"]').textContent.trim()} : null;")


def write_png(path, width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return path


def toast(s):
    return text_of(s, by_id("toast")) or ""


def test_word(s, folder):
    target = os.path.join(folder, "two.docx")
    queue_answer(s, target)
    click(s, '[data-command="word"]')
    wait_until(lambda: f"Saved {target}." in toast(s), 20, "the Word export to finish")
    with zipfile.ZipFile(target) as docx:
        check(docx.testzip() is None, "the Word file is a sound ZIP archive")
        body = docx.read("word/document.xml").decode()
    check(">Page 1<" in body, "the Word file holds the page's text")


def test_markdown(s, folder):
    target = os.path.join(folder, "two.md")
    click(s, '[data-command="markdown"]')
    wait_until(lambda: (dialog(s) or {}).get("title") == "Export as Markdown", 10, "the question where it goes")
    queue_answer(s, target)
    click(s, by_id("dialog-confirm"))
    wait_until(lambda: f"Saved {target}." in toast(s), 20, "the Markdown export to finish")
    with open(target, encoding="utf-8") as f:
        text = f.read()
    check(text == "Page 1\n", f"the Markdown file holds the page's text ({text!r})")


def test_pictures(s, folder):
    red = write_png(os.path.join(folder, "red.png"), 40, 30, (220, 30, 30))
    blue = write_png(os.path.join(folder, "blue.png"), 30, 40, (30, 30, 220))
    target = os.path.join(folder, "pictures.pdf")
    queue_answer(s, red)
    click(s, by_id("open-button"))
    wait_until(lambda: shown(s, by_id("images-pdf-dialog")), 10, "the PDF-from-pictures dialog")
    queue_answer(s, [blue])
    click(s, by_id("images-pdf-add"))
    wait_until(lambda: s.execute(
        "return document.querySelectorAll('[data-testid=\"images-pdf-list\"] li').length") == 2, 10,
        "both pictures in the list")
    queue_answer(s, target)
    click(s, by_id("images-pdf-create"))
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"tab\"]').length") == 2, 20,
               "the new PDF in a second tab")
    wait_text(s, by_id("page-indicator"), "Page 1 of 2")
    info = subprocess.run(["pdfinfo", target], check=True, capture_output=True, text=True, timeout=30).stdout
    pages = next((line.split()[1] for line in info.splitlines() if line.startswith("Pages:")), None)
    check(pages == "2", f"the PDF made from two pictures has two pages ({pages})")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="export-") as h:
        folder = os.path.join(h.tmp, "exports")
        os.makedirs(folder)
        path = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "two.pdf"), 1)
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        queue_answer(s, path)
        click(s, by_id("open-button"))
        wait_text(s, by_id("page-indicator"), "Page 1 of 1")
        print("word", flush=True)
        test_word(s, folder)
        print("markdown", flush=True)
        test_markdown(s, folder)
        print("pictures", flush=True)
        test_pictures(s, folder)
        close_editor(s, os.path.join(args.out, "velmora-export.png"))


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("pdfinfo",))


if __name__ == "__main__":
    sys.exit(main())
