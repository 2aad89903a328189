#!/usr/bin/env python3
"""End-to-end test of Compare and of the Contents panel: the real program with
its embedded front end, driven as a user drives it. A three-page document is
compared with a picked copy whose second page reads differently; the change is
listed and choosing it brings page 2 into view with the change outlined. The
Contents panel lists the document's bookmarks and jumps to a bookmark's page.

    compare_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import Harness, wait_until
from page_steps import C_LOCALE, by_id, click, editor_main, queue_answer, shown, text_of, wait_text
from shell_test import check

OVERALL_LIMIT = 90  # seconds


def outlined_pdf(lines, bookmarks):
    """A PDF of Letter pages, page n showing lines[n] large near its top, with
    one top-level bookmark (title, page index or None) per entry of bookmarks."""
    objects = {}
    catalog, pages, font, outlines = 1, 2, 3, 4
    number = 5
    kids = []
    for line in lines:
        content = f"BT /F1 40 Tf 72 690 Td ({line}) Tj ET".encode()
        objects[number] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
        objects[number + 1] = (
            f"<< /Type /Page /Parent {pages} 0 R /MediaBox [0 0 612 792] "
            f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {number} 0 R >>".encode())
        kids.append(number + 1)
        number += 2
    items = list(range(number, number + len(bookmarks)))
    for i, (title, page) in enumerate(bookmarks):
        links = f"/Parent {outlines} 0 R"
        if i > 0:
            links += f" /Prev {items[i - 1]} 0 R"
        if i + 1 < len(items):
            links += f" /Next {items[i + 1]} 0 R"
        dest = f" /Dest [{kids[page]} 0 R /Fit]" if page is not None else ""
        objects[items[i]] = f"<< /Title ({title}) {links}{dest} >>".encode()
    objects[outlines] = (f"<< /Type /Outlines /First {items[0]} 0 R /Last {items[-1]} 0 R "
                         f"/Count {len(items)} >>").encode()
    objects[catalog] = f"<< /Type /Catalog /Pages {pages} 0 R /Outlines {outlines} 0 R >>".encode()
    objects[pages] = (f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] "
                      f"/Count {len(kids)} >>").encode()
    objects[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    return pdf_fixture.pdf_bytes(objects, catalog)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def rows(s, css):
    return s.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent.replace(/\\s+/g, ' ').trim());", css)


def in_view(s, css):
    """Whether the element lies wholly inside the document view's visible part."""
    return s.execute("""
const e = document.querySelector(arguments[0]);
const view = document.querySelector('[data-testid="document-view"]');
if (!e || !view) return false;
const r = e.getBoundingClientRect(), v = view.getBoundingClientRect();
return r.top >= v.top && r.bottom <= v.bottom && r.left >= v.left && r.right <= v.right;""", css)


def current_page(s):
    return text_of(s, by_id("page-indicator"))


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="compare-") as h:
        bookmarks = [("Opening", 0), ("Nowhere", None), ("Closing words", 2)]
        mine = write(os.path.join(h.tmp, "mine.pdf"),
                     outlined_pdf(["First page", "Second page", "Third page"], bookmarks))
        theirs = write(os.path.join(h.tmp, "theirs.pdf"),
                       outlined_pdf(["First page", "Another page", "Third page"], bookmarks))
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        queue_answer(s, mine)
        click(s, by_id("open-button"))
        wait_text(s, by_id("page-indicator"), "Page 1 of 3")
        click(s, '[data-mode="read"]')

        # Compare against a picked file.
        queue_answer(s, theirs)
        click(s, '[data-command="compare"]')
        wait_until(lambda: shown(s, by_id("compare-panel")), 20, "the compare panel")
        panel = text_of(s, by_id("compare-panel"))
        check("Compared with theirs.pdf" in panel, f"the panel names the other file ({panel!r})")
        entries = rows(s, by_id("compare-entry"))
        check(entries == ["Second page → Another page"], f"one change is listed ({entries!r})")
        check("Page 2" in panel, "the change is under its page's heading")

        # Jump to it: page 2 comes into view with the change outlined.
        click(s, by_id("compare-entry"))
        wait_until(lambda: shown(s, '.page[data-page-index="1"] .highlight'), 10, "the change outlined on page 2")
        wait_until(lambda: in_view(s, '.page[data-page-index="1"] .highlight'), 10, "the outlined change in view")
        check(s.execute("return document.querySelectorAll('.highlight').length;") == 1, "only the change is outlined")
        s.screenshot(os.path.join(args.out, "velmora-compare.png"))
        click(s, f'{by_id("compare-panel")} button[aria-label="Close panel"]')
        wait_until(lambda: not shown(s, by_id("compare-panel")), 5, "the compare panel to close")

        # The contents panel jumps to a bookmark's page.
        click(s, '[data-command="outline"]')
        wait_until(lambda: len(rows(s, by_id("outline-entry"))) == 3, 10, "the bookmarks")
        listed = rows(s, by_id("outline-entry"))
        check(listed == ["Opening 1", "Nowhere", "Closing words 3"], f"the bookmarks and their pages ({listed!r})")
        dead = s.execute("const e = document.querySelectorAll(arguments[0])[1]; return [e.disabled, e.title];",
                         by_id("outline-entry"))
        check(dead == [True, "This bookmark doesn't point at a page in this document"],
              f"a bookmark without a page is disabled ({dead!r})")
        click(s, f'{by_id("outline-entry")}:last-child')
        wait_until(lambda: current_page(s) == "Page 3 of 3", 10, "the bookmark's page in view")
        active = s.execute("return document.querySelector(arguments[0] + '.active')?.textContent.trim() ?? null;",
                           by_id("outline-entry"))
        check(active is not None and active.startswith("Closing words"), f"the reached bookmark is marked ({active!r})")
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run)


if __name__ == "__main__":
    sys.exit(main())
