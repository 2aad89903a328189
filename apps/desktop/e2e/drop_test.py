#!/usr/bin/env python3
"""End-to-end test of the window's own parts: files dropped on the window
(a PDF opens in a tab, a picture goes to PDF from pictures, a text file and
an address from the web are left alone, and the view never navigates away),
the page's icon, and the update button.

The files come from another program through a real X drag and drop: the
drag source helper offers the text/uri-list and moves the pointer with XTEST.

    drop_test.py --binary PATH/velmora --drag-source PATH/velmora_e2e_drag_source
                 --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import subprocess
import sys
from urllib.parse import quote

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from export_test import write_png
from harness import Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, click, shown, text_of, wait_text
from shell_test import check

OVERALL_LIMIT = 80  # seconds


def file_uri(path):
    return "file://" + quote(path)


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="drop-") as h:
        pdf = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "my report.PDF"), 2)
        picture = write_png(os.path.join(h.tmp, "photo.png"), 40, 30, (220, 30, 30))
        notes = os.path.join(h.tmp, "notes.txt")
        with open(notes, "w") as f:
            f.write("not a document\n")

        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        start_url = s.current_url()

        uri_list = "\r\n".join([
            "# dropped from the file manager",
            file_uri(pdf),
            file_uri(picture),
            file_uri(notes),
            "https://example.com/remote.pdf",
        ]) + "\r\n"
        x, y, width, height = s.execute(
            "return [window.screenX, window.screenY, window.innerWidth, window.innerHeight];")
        dragged = subprocess.run([args.drag_source, uri_list, str(x + width // 2), str(y + height // 2)],
                                 env=h.env, timeout=20)
        check(dragged.returncode == 0, f"the window takes the files dragged onto it (drag source: {dragged.returncode})")
        wait_text(s, by_id("page-indicator"), "Page 1 of 2")
        check(pdf in (text_of(s, by_id("path-bar")) or ""), "the dropped PDF opens, its name decoded")
        check(not shown(s, by_id("tab-bar")), "only the PDF opens: the text file and the address do not")
        wait_until(lambda: shown(s, by_id("images-pdf-dialog")), 10, "PDF from pictures to open")
        check("photo.png" in (text_of(s, by_id("images-pdf-list")) or ""),
              "the dropped picture is offered for a new PDF")
        check(s.current_url() == start_url, "the drop did not navigate the web view")

        icon = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const link = document.querySelector('link[rel=icon]');"
            "fetch(link.href).then(r => r.blob().then(b => done([link.getAttribute('href'), r.status, b.type, b.size])),"
            " e => done(String(e)));")
        check(icon[0].endswith("/favicon.png") and icon[1] == 200 and icon[2] == "image/png" and icon[3] > 0,
              f"the page names its icon and the window serves it ({icon!r})")

        # This build carries no update key: asking shows why instead of failing quietly.
        click(s, '[data-testid="images-pdf-dialog"] button.close')
        wait_until(lambda: not shown(s, by_id("images-pdf-dialog")), 5, "PDF from pictures to close")
        click(s, by_id("update-button"))
        menu = wait_until(lambda: (text_of(s, by_id("update-menu")) or "") if "turned off" in (
            text_of(s, by_id("update-menu")) or "") else None, 15, "the update check to answer")
        check("Try again" in menu, f"the update menu shows the failure and offers to try again ({menu!r})")
        s.screenshot(os.path.join(args.out, "velmora-drop.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run, options=("--drag-source",))


if __name__ == "__main__":
    sys.exit(main())
