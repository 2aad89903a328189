#!/usr/bin/env python3
"""End-to-end test of editing the page's own text: the real program with its
embedded front end, driven as a user drives it. On a two-page document in the
edit mode: Edit text, a click on the words of page 1, a change typed and Enter
saved, the page drawn anew with the new words, which the document's search
then finds; undo brings the old words and pixels back. A character the page's
font cannot show is refused in the editor and changes nothing. Choosing
another tool while editing saves what was typed. Move text drags the words
down the page. On page 2, a paragraph is edited and saved with Control and
Enter.

    text_edit_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from annotations_test import drag, pointer, tool
from harness import E2EError, Harness, wait_until
from page_steps import (C_LOCALE, after_frames, by_id, canvas_probe, click, editor_main, open_through_picker, page_canvas,
                        shown, text_of, wait_text)
from shell_test import check, passed

OVERALL_LIMIT = 110  # seconds
END, BACKSPACE, ENTER, ESCAPE, CONTROL = "\ue010", "\ue003", "\ue007", "\ue00c", "\ue009"
EDITOR = by_id("inline-text-input")
STANDARD_FONT_REFUSAL = ("Can't use these characters: \u03a9. This text is in a standard PDF font, which only "
                         "covers Western European letters \u2014 try different wording.")
SHIFT_HINT = "Hold Shift while dragging to move only horizontally or vertically."
# Page 2: three lines of 12-point text, 14 points apart, that make one paragraph.
PARAGRAPH = ("BT /F1 12 Tf 14 TL 72 700 Td (The river carries water from the hills down to) Tj "
             "T* (the sea, and this short report tells how its flow) Tj T* (was measured.) Tj ET")

# A fingerprint of a page canvas's pixels, or null while it has none.
_FINGERPRINT = """
const c = document.querySelector(arguments[0]);
if (!c || c.width === 0) return null;
const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let hash = 0;
for (let i = 0; i < data.length; i += 4) hash = (hash * 31 + data[i] + data[i + 1] * 7 + data[i + 2] * 13) >>> 0;
return hash;
"""


def fingerprint(s):
    return s.execute(_FINGERPRINT, page_canvas(0))


def current_handle(s):
    docs = s.invoke("list_open_documents_cmd")["ok"]
    if len(docs) != 1:
        raise E2EError(f"{len(docs)} documents are open, not one")
    return docs[0]["handle"]


def hits(s, query):
    answer = s.invoke("search_document_cmd", {"request": {"handle": current_handle(s), "query": query,
                                                          "matchCase": True, "wholeWord": False}})
    if "ok" not in answer:
        raise E2EError(f"search for {query!r} failed: {answer}")
    return len(answer["ok"]["hits"])


def run_bottom(s):
    """The bottom of page 1's one run, or None while the handle asked about is being replaced."""
    answer = s.invoke("list_text_runs_cmd", {"handle": current_handle(s), "pageIndex": 0})
    if "ok" not in answer:
        return None
    if len(answer["ok"]) != 1:
        raise E2EError(f"page 1 has {len(answer['ok'])} runs, not one")
    return answer["ok"][0]["rect"][1]


def idle(s):
    wait_until(lambda: s.execute("return document.querySelector('.interaction.busy') === null;"), 10,
               "the edit to finish")


def chord(s, modifier, key):
    """Presses `key` while `modifier` is held."""
    actions = [{"type": "keyDown", "value": modifier}, {"type": "keyDown", "value": key},
               {"type": "keyUp", "value": key}, {"type": "keyUp", "value": modifier}]
    s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    s.call("DELETE", "/actions")


def open_editor_at(s, x, y, page=0):
    pointer(s, page, [(x, y)])
    wait_until(lambda: s.execute("return document.activeElement?.dataset?.testid ?? null;") == "inline-text-input",
               10, "the inline editor to take the focus")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="text-edit-") as h:
        path = os.path.join(h.tmp, "two.pdf")
        with open(path, "wb") as f:
            f.write(pdf_fixture.pdf_of_pages([pdf_fixture.page_line(1), PARAGRAPH]))
        s = h.session()
        open_through_picker(s, path, 2)
        click(s, '[data-mode="edit"]')
        tool(s, "editText")
        wait_until(lambda: fingerprint(s) is not None, 10, "page 1 to be drawn")
        before = fingerprint(s)
        first_handle = current_handle(s)

        # Click inside the words, go to the end of the line, change the number, save with Enter.
        open_editor_at(s, 100, 700)
        check(s.execute("return document.querySelector(arguments[0]).innerText;", EDITOR) == "Page 1",
              "the editor holds the run's text")
        s.press_keys([END, BACKSPACE, "7", ENTER])
        wait_until(lambda: not shown(s, EDITOR), 10, "the editor to close after saving")
        wait_until(lambda: fingerprint(s) not in (None, before), 10, "page 1 to be drawn anew")
        passed("a typed change saved with Enter changes the page's pixels")
        check(hits(s, "Page 7") == 1 and hits(s, "Page 1") == 0, "the document's search finds the new words only")
        check("Unsaved" in (text_of(s, by_id("path-bar")) or ""), "the document shows Unsaved")
        idle(s)

        click(s, by_id("undo-button"))
        wait_until(lambda: hits(s, "Page 1") == 1, 10, "undo to bring the old words back")
        check(hits(s, "Page 7") == 0, "undo takes the new words away")
        wait_until(lambda: fingerprint(s) == before, 10, "page 1 to show its first pixels again")
        passed("undo restores the words and the pixels")
        idle(s)

        # A character outside the standard font's letters is refused where it was typed.
        handle = current_handle(s)
        open_editor_at(s, 100, 700)
        s.press_keys([END, "\u03a9", ENTER])
        wait_text(s, by_id("inline-text-error"), STANDARD_FONT_REFUSAL)
        check(s.execute("return document.querySelector(arguments[0]).getAttribute('aria-invalid');", EDITOR) == "true",
              "the editor is marked invalid")
        after_frames(s)
        s.screenshot(os.path.join(args.out, "velmora-text-edit.png"))
        check(current_handle(s) == handle and hits(s, "Page 1") == 1, "the refused edit changed nothing")
        s.press_keys([ESCAPE])
        wait_until(lambda: not shown(s, EDITOR), 5, "Escape to close the editor")
        check(current_handle(s) == handle, "cancelling sends nothing")
        passed("a character the font cannot show is refused with its message and changes nothing")

        # Choosing another tool takes the focus from the editor, which saves what was typed.
        open_editor_at(s, 100, 700)
        s.press_keys([END, "!"])
        tool(s, "moveText")
        wait_until(lambda: hits(s, "Page 1!") == 1, 10, "the words typed before choosing another tool to be saved")
        wait_until(lambda: not shown(s, EDITOR), 5, "the editor to close")
        passed("choosing another tool while editing saves what was typed")
        idle(s)

        # Move text: the run under the press goes down by the dragged distance.
        wait_until(lambda: SHIFT_HINT in (text_of(s, by_id("toast")) or ""), 5, "the Shift hint")
        bottom_before = run_bottom(s)
        drag(s, 0, (100, 700), (100, 600))
        wait_until(lambda: (run_bottom(s) or bottom_before) < bottom_before - 90, 10, "the run to move down")
        idle(s)
        moved = bottom_before - run_bottom(s)
        check(abs(moved - 100) <= 2, f"the run moved by the dragged 100 points (moved {moved:.1f})")
        x0, y0, x1, y1 = pdf_fixture.TEXT_BOX
        wait_until(lambda: (canvas_probe(s, page_canvas(0), (x0, y0 - 100, x1, y1 - 100)) or {}).get("inside", 0) > 0,
                   10, "the words to be drawn where they were dragged")
        check(first_handle != current_handle(s), "every edit answered under a new handle")
        passed("Move text drags the run down the page")
        idle(s)

        # A paragraph: Enter breaks the line, Control and Enter saves the whole paragraph.
        tool(s, "editText")
        open_editor_at(s, 150, 688, page=1)
        check(s.execute("return document.querySelector(arguments[0]).getAttribute('aria-multiline');", EDITOR) == "true",
              "a tap on a paragraph's line opens a paragraph editor")
        chord(s, CONTROL, END)
        s.press_keys([" ", "D", "o", "n", "e", ENTER])
        after_frames(s)
        check(shown(s, EDITOR), "a plain Enter keeps the paragraph editor open")
        s.press_keys([BACKSPACE])
        chord(s, CONTROL, ENTER)
        wait_until(lambda: not shown(s, EDITOR), 10, "the paragraph editor to close after saving")
        wait_until(lambda: hits(s, "measured. Done") == 1, 10, "the search to find the paragraph's new ending")
        passed("a paragraph edited in place is saved with Control and Enter")
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run)


if __name__ == "__main__":
    sys.exit(main())
