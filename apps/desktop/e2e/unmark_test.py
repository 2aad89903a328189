#!/usr/bin/env python3
"""End-to-end test of Remove markup: the real program with its embedded front
end, driven as a user drives it. A highlight and a rectangle are added to a
two-page document; Remove markup in the annotate mode's menu asks first, then
takes both away and says so; undo brings them back.

    unmark_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from annotations_test import drag, idle, open_for_annotating, tool, wait_rows
from harness import Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, text_of
from pages_test import click, dialog
from shell_test import check, passed

OVERALL_LIMIT = 90  # seconds


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="unmark-") as h:
        path = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "two.pdf"), 2)
        s = h.session()
        open_for_annotating(s, path)

        tool(s, "highlight")
        x0, y0, x1, y1 = pdf_fixture.TEXT_BOX
        drag(s, 0, (x0 - 2, y1 - 2), (x0 + 120, y0 + 6))
        wait_rows(s, ["Highlight p. 1"], "a highlight is added")
        idle(s)
        tool(s, "rectangle")
        drag(s, 0, (100, 200), (220, 320))
        wait_rows(s, ["Highlight p. 1", "Square p. 1"], "a rectangle is added")
        idle(s)

        click(s, '[data-command="removeMarkup"]')
        question = wait_until(lambda: dialog(s), 5, "the question")
        check(question["title"] == "Remove markup", "Remove markup asks first")
        click(s, by_id("dialog-confirm"))
        wait_rows(s, [], "Remove markup takes the highlight and the rectangle away")
        toast = wait_until(lambda: text_of(s, by_id("toast")), 10, "the toast")
        check("Removed 2 annotations. Ctrl+Z undoes it." in toast, f"the toast says what went ({toast!r})")
        idle(s)

        click(s, by_id("undo-button"))
        wait_rows(s, ["Highlight p. 1", "Square p. 1"], "undo brings the markup back")
        s.screenshot(os.path.join(args.out, "velmora-unmark.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run)


if __name__ == "__main__":
    sys.exit(main())
