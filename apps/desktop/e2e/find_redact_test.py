#!/usr/bin/env python3
"""End-to-end test of the find bar and of find and redact: the real program
with its embedded front end, driven as a user drives it.

Find: Ctrl+F opens the bar with its field focused; a word of a five-page
document shows the hit count and marks the hits on the pages; next, previous,
Shift+Enter and Ctrl+G step through them, wrapping around, and the view
scrolls each active hit into sight; Escape closes the bar.

Find & redact: an e-mail address is found, redacted after the question, and
the panel says the saved file was checked; the find bar then no longer finds
it, and undo brings it back.

The redact tool: with the black box fill picked in the rail, a box dragged over
the address removes it after the question and paints the area black; saved,
pdftotext no longer reads it.

    find_redact_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import E2EError, Harness, wait_until
from annotations_test import drag, idle, tool
from page_steps import (editor_main, C_LOCALE, by_id, canvas_probe, click, page_canvas, queue_answer, shown, text_of,
                        wait_text)
from pages_test import KEY_SHIFT, dialog
from shell_test import check, passed

OVERALL_LIMIT = 100  # seconds
KEY_CONTROL = "\ue009"
KEY_ENTER = "\ue007"
KEY_ESCAPE = "\ue00c"
ADDRESS = "jane.doe@example.com"
CHECKED = "Checked the saved file: none of it can be found. Ctrl+Z undoes it."


def chord(s, *keys):
    """Presses the keys together, wherever the focus is, and lets them go in reverse."""
    actions = [{"type": "keyDown", "value": key} for key in keys]
    actions += [{"type": "keyUp", "value": key} for key in reversed(keys)]
    s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    s.call("DELETE", "/actions")


# Whether the active hit is marked on page `index` and lies inside the document view.
_ACTIVE_HIT_SHOWN = """
const [index] = arguments;
const view = document.querySelector('[data-testid="document-view"]').getBoundingClientRect();
const hit = document.querySelector(`.page[data-page-index="${index}"] .hit.active`);
if (!hit) return false;
const box = hit.getBoundingClientRect();
return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
"""


def wait_active(s, count, page):
    wait_text(s, by_id("find-count"), count)
    wait_until(lambda: s.execute(_ACTIVE_HIT_SHOWN, page), 10, f"the active hit on page {page + 1} to be in view")
    passed(f"{count}: the active hit is marked and in view on page {page + 1}")


def open_document(s, path, indicator):
    queue_answer(s, path)
    click(s, by_id("open-button"))
    wait_text(s, by_id("page-indicator"), indicator)


def test_find(s, path):
    open_document(s, path, "Page 1 of 5")
    chord(s, KEY_CONTROL, "f")
    wait_until(lambda: shown(s, by_id("find-input")), 5, "the find bar")
    check(s.execute("return document.activeElement?.dataset.testid;") == "find-input", "Ctrl+F focuses the field")
    s.send_keys(by_id("find-input"), "Page")
    wait_active(s, "1 of 5", 0)
    marked = s.execute("return document.querySelectorAll('.hit').length;")
    check(marked >= 1, f"the hits on the built pages are marked ({marked})")

    click(s, by_id("find-next"))
    wait_active(s, "2 of 5", 1)
    click(s, by_id("find-input"))
    chord(s, KEY_SHIFT, KEY_ENTER)
    wait_active(s, "1 of 5", 0)
    click(s, by_id("find-previous"))
    wait_active(s, "5 of 5", 4)
    chord(s, KEY_CONTROL, "g")
    wait_active(s, "1 of 5", 0)

    chord(s, KEY_ESCAPE)
    wait_until(lambda: not shown(s, by_id("find-bar")), 5, "Escape to close the find bar")
    check(not shown(s, ".hit"), "closing the bar takes the marks away")


def find_count(s, query, expected, what):
    chord(s, KEY_CONTROL, "f")
    wait_until(lambda: shown(s, by_id("find-input")), 5, "the find bar")
    s.execute("const f = document.querySelector(arguments[0]); f.value = ''; f.dispatchEvent(new Event('input', {bubbles: true}));",
              by_id("find-input"))
    s.send_keys(by_id("find-input"), query)
    wait_text(s, by_id("find-count"), expected)
    passed(what)


def test_find_and_redact(s, path):
    open_document(s, path, "Page 1 of 1")
    click(s, '[data-mode="edit"]')
    click(s, '[data-command="findRedact"]')
    wait_until(lambda: shown(s, by_id("find-redact-panel")), 5, "the find & redact panel")
    click(s, by_id("redact-find"))
    wait_text(s, by_id("redact-summary"), "1 match on 1 page")
    rows = s.execute("return [...document.querySelectorAll('[data-testid=\"redact-row\"]')].map((r) => r.textContent);")
    check(len(rows) == 1 and ADDRESS in rows[0] and "Email" in rows[0], f"the address is the one candidate ({rows})")

    click(s, by_id("redact-apply"))
    question = wait_until(lambda: dialog(s), 5, "the question")
    check(question["title"] == "Redact 1 item?", f"redacting asks first ({question['title']!r})")
    click(s, by_id("dialog-confirm"))
    try:
        wait_text(s, by_id("redact-notice"), f"Redacted 1 item. {CHECKED}", timeout=20)
    except E2EError as e:
        raise E2EError(f"{e}; the banner reads {text_of(s, by_id('error-banner'))!r}") from None
    passed("the redaction is done and the saved file checked")
    check(not shown(s, by_id("redact-row")), "the candidates are gone")

    find_count(s, "jane", "No matches", "the find bar no longer finds the address")
    click(s, by_id("undo-button"))
    wait_text(s, by_id("find-count"), "1 of 1")
    passed("undo brings the address back, and the open bar finds it again")


# The box the address takes on its page, in points, with a little room around it.
ADDRESS_BOX = (66, 672, 570, 742)


def dark_share(s, box):
    """The share of the page canvas's pixels inside `box` that are dark."""
    probe = canvas_probe(s, page_canvas(0), box)
    if not probe:
        return 0
    area = (box[2] - box[0]) * probe["width"] / 612 * (box[3] - box[1]) * probe["height"] / 792
    return probe["inside"] / area


def test_redact_tool(s, path):
    chord(s, KEY_ESCAPE)
    wait_until(lambda: not shown(s, by_id("find-bar")), 5, "the find bar to close")
    tool(s, "redact")
    click(s, '[data-testid="redact-fill-swatches"] [data-fill="black"]')
    stored = s.execute("return localStorage.getItem('velmora.redactFill');")
    check(stored == "black", f"the black fill is kept ({stored!r})")
    before = dark_share(s, ADDRESS_BOX)
    drag(s, 0, (ADDRESS_BOX[0], ADDRESS_BOX[3]), (ADDRESS_BOX[2], ADDRESS_BOX[1]))
    question = wait_until(lambda: dialog(s), 5, "the question")
    check(question["title"] == "Redact this area?", f"the redact tool asks first ({question['title']!r})")
    click(s, by_id("dialog-confirm"))
    idle(s)
    wait_until(lambda: dark_share(s, ADDRESS_BOX) > 0.9, 15, "the area to be painted black")
    passed(f"the area is painted black (dark share {before:.2f} before)")

    chord(s, KEY_CONTROL, "s")
    wait_until(lambda: "Unsaved" not in (text_of(s, by_id("path-bar")) or ""), 15, "the save")
    text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout
    check("jane" not in text and "example" not in text, f"pdftotext reads no address in the saved file ({text!r})")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="find-redact-") as h:
        pages = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "five.pdf"), 5)
        mail = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "mail.pdf"), 1, [f"To {ADDRESS}"])
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        test_find(s, pages)
        test_find_and_redact(s, mail)
        test_redact_tool(s, mail)
        s.screenshot(os.path.join(args.out, "velmora-find-redact.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("pdftotext",))


if __name__ == "__main__":
    sys.exit(main())
