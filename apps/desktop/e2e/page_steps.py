"""Small steps on the editor's page shared by the end-to-end tests: finding
elements by their test ids, reading and waiting for their text."""

import argparse
import shutil
import subprocess

from harness import E2EError, missing_tools, run_limited, skipped, wait_until

# A start in the C locale, whatever the machine running the tests prefers.
C_LOCALE = {"LANGUAGE": None, "LANG": "C.UTF-8", "LC_ALL": None, "LC_MESSAGES": None}


def by_id(testid, extra=""):
    return f'[data-testid="{testid}"]{extra}'


def text_of(s, css):
    """The trimmed text of the first element matching css, or None."""
    return s.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;", css)


def wait_text(s, css, expected, timeout=10):
    try:
        wait_until(lambda: text_of(s, css) == expected, timeout, f"{css} to read {expected!r}")
    except E2EError as e:
        raise E2EError(f"{e}; it reads {text_of(s, css)!r}") from None


def shown(s, css):
    return s.execute("return document.querySelector(arguments[0]) !== null;", css)


def after_frames(s):
    """Waits until the page has drawn what it last changed: an element shown a
    moment ago takes no click before its first frames."""
    s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")


def click(s, css, timeout=10):
    """Clicks the first element matching css, once it is there: under load a
    panel or a toolbar may still be drawing when the step before it ended."""
    wait_until(lambda: shown(s, css), timeout, f"{css} to click")
    after_frames(s)
    s.click(css)


def unsaved(s):
    """Whether the path bar marks the document as holding unsaved changes
    (the tab bar, and its dot, shows only with two documents open)."""
    return shown(s, by_id("path-bar", " .tag"))


def save_and_wait(s, timeout=15):
    """Saves the edited document with the top bar's button and waits until it
    reads as saved. The button takes no click while an edit is still running,
    so it is first waited for."""
    wait_until(lambda: unsaved(s), 10, "the document to hold unsaved changes")
    wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b && !b.disabled;",
                                 by_id("save-button")), 10, "the save button to take a click")
    click(s, by_id("save-button"))
    wait_until(lambda: not unsaved(s), timeout, "the save")


def press_through(s, points):
    """Presses the mouse at the first viewport point (x, y), moves through the others and releases at the last."""
    moves = [{"type": "pointerMove", "origin": "viewport", "x": round(x), "y": round(y)} for x, y in points]
    actions = [moves[0], {"type": "pointerDown", "button": 0}, *moves[1:], {"type": "pointerUp", "button": 0}]
    s.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                             "parameters": {"pointerType": "mouse"}, "actions": actions}]})
    s.call("DELETE", "/actions")


def queue_answer(s, answer):
    """The next native dialog (file chooser or save target) answers `answer`."""
    if s.invoke("plugin:automation|queue_dialog_answer", {"answer": answer}) != {"ok": None}:
        raise E2EError(f"the next native dialog would not answer {answer}")


def open_through_picker(s, path, page_count):
    """Opens the document at `path` with the Open button once the editor has
    started, as a user picks it, and waits for its first page."""
    wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
    queue_answer(s, path)
    click(s, by_id("open-button"))
    wait_text(s, by_id("page-indicator"), f"Page 1 of {page_count}")


def page_canvas(index):
    return f'[data-testid="page-canvas"][data-page-index="{index}"]'


def thumb_canvas(index):
    return f'[data-testid="thumb-canvas"][data-page-index="{index}"]'


# Reads back a Letter page's canvas: its pixel and layout sizes and the dark
# pixels (opaque, channel sum below `dark`) inside a box (in points) and outside it.
_CANVAS_PROBE = """
const [css, box, dark] = arguments;
const c = document.querySelector(css);
if (!c || c.width === 0 || c.height === 0) return null;
const rect = c.getBoundingClientRect();
const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
const sx = c.width / 612, sy = c.height / 792;
const [left, bottom, right, top] = [box[0] * sx, (792 - box[1]) * sy, box[2] * sx, (792 - box[3]) * sy];
let inside = 0, outside = 0;
for (let y = 0; y < c.height; y++) {
  for (let x = 0; x < c.width; x++) {
    const i = (y * c.width + x) * 4;
    // Transparent pixels (a canvas not drawn yet) show the white paper behind.
    if (data[i + 3] === 0 || data[i] + data[i + 1] + data[i + 2] >= dark) continue;
    if (x >= left && x <= right && y >= top && y <= bottom) inside++; else outside++;
  }
}
return {width: c.width, height: c.height, cssWidth: rect.width, cssHeight: rect.height, inside, outside};
"""


def canvas_probe(s, css, box, dark=384):
    """The probe of the first canvas matching css, or None while it has no pixels."""
    return s.execute(_CANVAS_PROBE, css, list(box), dark)


# The document view builds only the pages near the screen: this scrolls it
# through, a screenful at a time, noting each page box as it is built, and
# scrolls back. Answers [width, height] per page in layout pixels.
_PAGE_BOXES = """
const [done] = [arguments[arguments.length - 1]];
const view = document.querySelector('[data-testid="document-view"]');
const start = view.scrollTop;
const boxes = {};
const note = () => {
  for (const p of view.querySelectorAll('.page[data-page-index]')) {
    boxes[p.dataset.pageIndex] = [p.offsetWidth, p.offsetHeight];
  }
};
const finish = () => {
  view.scrollTop = start;
  done(Object.keys(boxes).map(Number).sort((a, b) => a - b).map((k) => boxes[k]));
};
const last = () => Math.max(-1, ...Object.keys(boxes).map(Number));
const step = () => {
  note();
  if (view.scrollTop + view.clientHeight >= view.scrollHeight - 1) return finish();
  const known = last();
  view.scrollTop += view.clientHeight;
  // On once the view has built a page further down (or has had its time).
  const since = performance.now();
  const wait = () => {
    note();
    if (last() > known || performance.now() - since > 500) step();
    else setTimeout(wait, 10);
  };
  setTimeout(wait, 10);
};
// From the top, once the view has built its first page again.
view.scrollTop = 0;
const begun = performance.now();
const begin = () => {
  if (view.querySelector('.page[data-page-index="0"]') || performance.now() - begun > 500) step();
  else setTimeout(begin, 10);
};
begin();
"""


def document_page_boxes(s):
    return s.execute_async(_PAGE_BOXES)


_SCROLL_TO_PAGE = """
const [index, done] = arguments;
const view = document.querySelector('[data-testid="document-view"]');
const start = Date.now();
const go = () => {
  const page = view.querySelector(`.page[data-page-index="${index}"]`);
  if (page) {
    page.scrollIntoView();
    return done(true);
  }
  if (Date.now() - start > 15000) return done(false);
  const first = Number(view.querySelector('.page[data-page-index]')?.dataset.pageIndex ?? 0);
  view.scrollTop += (index > first ? 1 : -1) * view.clientHeight;
  // The view builds the pages it scrolled to in its next frame; on a busy
  // machine that can take longer than a fixed pause.
  requestAnimationFrame(() => setTimeout(go, 20));
};
go();
"""


def scroll_to_page(s, index):
    """Scrolls the document view until page `index` is built, and brings it into view."""
    if not s.execute_async(_SCROLL_TO_PAGE, index):
        raise E2EError(f"page {index + 1} never came into the document view")


def open_in_editor(s, path, pages):
    """Starts from the home page: opens `path` through the open button's file chooser."""
    wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
    queue_answer(s, path)
    click(s, by_id("open-button"))
    wait_text(s, by_id("page-indicator"), f"Page 1 of {pages}")


def close_editor(s, screenshot):
    """Keeps a picture of the window, then closes it and waits until it is gone."""
    s.screenshot(screenshot)
    try:
        s.close_window()
    except E2EError:
        pass
    from shell_test import window_gone

    wait_until(lambda: window_gone(s), 10, "the window to close")


def editor_main(limit, run, options=(), readers=()):
    """The command line of an end-to-end test of the editor: --binary, --out,
    --placeholder-embedded and the test's own `options` (names of required
    values). Skips (77) without Xvfb and WebKitWebDriver or over the
    placeholder page, fails without the independent `readers` it uses, and
    otherwise runs run(args) within `limit` seconds."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    for option in options:
        parser.add_argument(option, required=True)
    parser.add_argument("--placeholder-embedded", action="store_true",
                        help="the program shows the placeholder page, not the editor")
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        return skipped("missing " + ", ".join(missing))
    absent = [tool for tool in readers if shutil.which(tool) is None]
    if absent:
        print("failed: not installed: " + ", ".join(absent) + " (scripts/setup installs the independent readers)")
        return 1
    if args.placeholder_embedded:
        print("skipped: the program embeds the placeholder page; build the front end first")
        return 77
    return run_limited(limit, lambda: run(args), (E2EError, subprocess.SubprocessError))
