#!/usr/bin/env python3
"""End-to-end test of the annotate mode: the real program with its embedded
front end, driven as a user drives it. On a two-page document: a highlight
dragged over the words of page 1 shows in the Comments panel and marks the
document unsaved; a highlight dragged over the empty margin says that no text
was found; a note and a rectangle are added; undo takes the rectangle back.

    annotations_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import E2EError, Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, open_through_picker, press_through, shown, text_of
from pages_test import after_frames, answer_prompt, click, dialog
from shell_test import check, passed

OVERALL_LIMIT = 90  # seconds
PAGE_HEIGHT = 792
NO_TEXT = "No text found in that area — try dragging directly over the words you want to mark."


def comment_rows(s):
    return s.execute("return [...document.querySelectorAll('[data-testid=\"comment-row\"]')]"
                     ".map((r) => r.textContent.replace(/\\s+/g, ' ').trim());")


def wait_rows(s, expected, what):
    try:
        wait_until(lambda: comment_rows(s) == expected, 10, what)
    except E2EError as e:
        banner = text_of(s, by_id("error-banner"))
        raise E2EError(f"{e}; the rows read {comment_rows(s)}, the dialog is {dialog(s)}, the banner {banner!r}") from None
    passed(what)


# Scrolls the document view so that a height of a page (layout pixels from its
# top) sits in the middle of the view; answers the page layer's box.
_CENTRE_ON = """
const [css, offset] = arguments;
const layer = document.querySelector(css);
layer.scrollIntoView({block: 'start'});
const view = document.querySelector('[data-testid="document-view"]');
const box = view.getBoundingClientRect();
view.scrollTop += layer.getBoundingClientRect().top + offset - (box.top + box.height / 2);
const r = layer.getBoundingClientRect();
return [r.left, r.top, r.width];
"""


def pointer(s, page, points):
    """Presses at the first point of page `page` (points, y up), moves through the
    others and releases at the last."""
    layer = f'.page[data-page-index="{page}"] .interaction'
    # A new handle after an edit builds the page anew.
    wait_until(lambda: shown(s, layer), 10, f"page {page + 1} to be built")
    width = s.execute("return document.querySelector(arguments[0]).getBoundingClientRect().width;", layer)
    scale = width / pdf_fixture.PAGE_WIDTH
    middle = sum(PAGE_HEIGHT - y for _, y in points) / len(points) * scale
    left, top, _ = s.execute(_CENTRE_ON, layer, middle)
    after_frames(s)

    press_through(s, [(left + x * scale, top + (PAGE_HEIGHT - y) * scale) for x, y in points])


def drag(s, page, start, end):
    pointer(s, page, [start, ((start[0] + end[0]) / 2, (start[1] + end[1]) / 2), end])


def idle(s):
    wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b && !b.disabled;",
                                 by_id("undo-button")), 10, "the annotation command to finish")


def tool(s, name):
    click(s, f'[data-tool="{name}"]')
    wait_until(lambda: s.execute("return document.querySelector(arguments[0]).getAttribute('aria-pressed');",
                                 f'[data-tool="{name}"]') == "true", 5, f"the {name} tool")


def open_for_annotating(s, path):
    """Opens the two-page document at `path` in the annotate mode with the Comments panel shown."""
    open_through_picker(s, path, 2)
    click(s, '[data-mode="annotate"]')
    click(s, '[data-command="comments"]')


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="annotations-") as h:
        path = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "two.pdf"), 2)
        s = h.session()
        open_for_annotating(s, path)
        wait_until(lambda: "No annotations yet" in (text_of(s, by_id("comments-panel")) or ""), 10,
                   "the empty comments panel")
        passed("the comments panel opens empty")

        tool(s, "highlight")
        x0, y0, x1, y1 = pdf_fixture.TEXT_BOX
        drag(s, 0, (x0 - 2, y1 - 2), (x0 + 120, y0 + 6))
        wait_rows(s, ["Highlight p. 1"], "a highlight dragged over the words shows in Comments")
        check("Unsaved" in (text_of(s, by_id("path-bar")) or ""), "the document shows Unsaved")
        idle(s)

        drag(s, 0, (300, 400), (420, 300))
        question = wait_until(lambda: dialog(s), 5, "the no-text alert")
        check(question["message"] == NO_TEXT, "a highlight over the empty margin finds no text")
        click(s, by_id("dialog-confirm"))
        wait_until(lambda: dialog(s) is None, 5, "the alert to go")
        check(comment_rows(s) == ["Highlight p. 1"], "and adds nothing")

        tool(s, "note")
        pointer(s, 0, [(100, 600)])
        answer_prompt(s, "Check the totals")
        wait_rows(s, ["Highlight p. 1", "FreeText p. 1 Check the totals"], "a note is added with its text")
        idle(s)

        tool(s, "rectangle")
        drag(s, 0, (100, 200), (220, 320))
        wait_rows(s, ["Highlight p. 1", "FreeText p. 1 Check the totals", "Square p. 1"], "a rectangle is added")
        idle(s)

        click(s, by_id("undo-button"))
        wait_rows(s, ["Highlight p. 1", "FreeText p. 1 Check the totals"], "undo takes the rectangle back")
        s.screenshot(os.path.join(args.out, "velmora-annotations.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run)


if __name__ == "__main__":
    sys.exit(main())
