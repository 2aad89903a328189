#!/usr/bin/env python3
"""End-to-end tests of the pages panel: the real program with its embedded
front end, driven as a user drives it. On a five-page document: select pages
2 and 3 and rotate them, delete a page and undo it, reorder with the move
buttons and by dragging a row, crop a rotated page by typed numbers, extract
a page into a new tab, split every 2 pages into a chosen folder, save; then
pdfinfo, pdftotext and the rendered tiles show every change. Last, a merge
opens its result in a new tab beside the document.

    pages_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Native dialogs are answered under automation. The drag is dispatched as the
web view's own drag events inside the page: WebKitWebDriver's pointer actions
start a drag but never deliver its drop. Exits 0 when every check passes, 1
on a failure (also when poppler's tools are missing), 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import ELEMENT, E2EError, Harness, wait_until
from page_steps import (editor_main, C_LOCALE, after_frames, by_id, click, close_editor, document_page_boxes,
                        queue_answer, save_and_wait, scroll_to_page, shown, text_of, wait_text)
from shell_test import check, passed

OVERALL_LIMIT = 140  # seconds
KEY_SHIFT = "\ue008"
PORTRAIT = (612, 792)
LANDSCAPE = (792, 612)
# Typed in the rotated page as displayed (792 x 612): a tall strip around its
# text, which the page's own coordinates hold at x 12..462, y 600..780.
CROP_TYPED = "600,150,780,600"
CROP_IN_PAGE = (12.0, 600.0, 462.0, 780.0)


def row(index, extra=""):
    return f'[data-testid="page-row"][data-page-index="{index}"]{extra}'


def page_sizes(s):
    """The page boxes of the document view, in points (zoom 1)."""
    return [(round(width * 0.75), round(height * 0.75)) for width, height in document_page_boxes(s)]


def wait_sizes(s, expected, what):
    try:
        # Each look scrolls through the whole view, so it takes a while.
        wait_until(lambda: page_sizes(s) == expected, 20, what)
    except E2EError as e:
        raise E2EError(f"{e}; the pages are {page_sizes(s)}") from None
    passed(what)


def idle(s):
    """Waits until no page command runs: the panel's buttons are enabled again."""
    wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b && !b.disabled;",
                                 by_id("merge-button")), 10, "the page command to finish")


def dialog(s):
    return s.execute(
        "const d = document.querySelector('[data-testid=\"dialog\"]');"
        "return d ? {kind: d.dataset.kind, title: d.querySelector('[data-testid=\"dialog-title\"]').textContent.trim(),"
        " message: d.querySelector('[data-testid=\"dialog-message\"]').textContent.trim()} : null;")


def answer_prompt(s, text):
    """Types into the pending prompt and confirms it."""
    wait_until(lambda: dialog(s), 5, "the question")
    s.send_keys(by_id("dialog-input"), text)
    click(s, by_id("dialog-confirm"))


def shift_click(s, css):
    """A click with Shift held, as the driver's pointer and keyboard do it together."""
    after_frames(s)
    element = s.find(css)
    s.call("POST", "/actions", {"actions": [
        {"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": KEY_SHIFT}, {"type": "pause"}, {"type": "pause"}, {"type": "pause"},
            {"type": "keyUp", "value": KEY_SHIFT}]},
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pause"}, {"type": "pointerMove", "origin": {ELEMENT: element}, "x": 0, "y": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}, {"type": "pause"}]},
    ]})
    s.call("DELETE", "/actions")


# The web view's drag events for a row dropped onto the upper half of another;
# answers what the drag carried.
DRAG_ROW = """
const [from, to] = arguments;
const source = document.querySelector(`[data-testid="page-row"][data-page-index="${from}"]`);
const target = document.querySelector(`[data-testid="page-row"][data-page-index="${to}"]`);
const box = target.getBoundingClientRect();
const data = new DataTransfer();
const at = {bubbles: true, cancelable: true, dataTransfer: data, clientX: box.left + 20, clientY: box.top + 4};
source.dispatchEvent(new DragEvent('dragstart', {...at, clientY: 0}));
target.dispatchEvent(new DragEvent('dragenter', at));
target.dispatchEvent(new DragEvent('dragover', at));
target.dispatchEvent(new DragEvent('drop', at));
source.dispatchEvent(new DragEvent('dragend', at));
return data.getData('text/plain');
"""

# One page canvas: its pixel size and the box of its dark pixels, as fractions
# of its width and height (null without any).
CANVAS_INK = """
const c = document.querySelector(`[data-testid="page-canvas"][data-page-index="${arguments[0]}"]`);
if (!c || c.width === 0) return null;
const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
for (let y = 0; y < c.height; y++) for (let x = 0; x < c.width; x++) {
  const i = (y * c.width + x) * 4;
  if (data[i] + data[i + 1] + data[i + 2] >= 384) continue;
  x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
}
return {width: c.width, height: c.height,
        ink: x1 < 0 ? null : [x0 / c.width, y0 / c.height, (x1 + 1) / c.width, (y1 + 1) / c.height]};
"""


def rendered(s, index, size):
    """Scrolls page `index` into view and waits for its tile at zoom 1."""
    scroll_to_page(s, index)
    want = (round(size[0] * 96 / 72), round(size[1] * 96 / 72))

    def probe():
        p = s.execute(CANVAS_INK, index)
        return p if p and (p["width"], p["height"]) == want and p["ink"] else None
    return wait_until(probe, 10, f"page {index + 1} to render {want[0]}x{want[1]}")


def within(ink, box, slack=0.02):
    return all(ink[i] >= box[i] - slack for i in (0, 1)) and all(ink[i] <= box[i] + slack for i in (2, 3))


def run_tool(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=30).stdout


def page_texts(path, count):
    return [run_tool("pdftotext", "-f", str(n), "-l", str(n), path, "-").strip() for n in range(1, count + 1)]


def page_boxes(path):
    """pdfinfo's page count, and per page its rotation and crop box."""
    info = run_tool("pdfinfo", "-box", "-f", "1", "-l", "99", path)
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    rotations, crops = {}, {}
    for line in info.splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[0] == "Page" and parts[2] == "rot:":
            rotations[int(parts[1])] = int(parts[3])
        if len(parts) == 7 and parts[0] == "Page" and parts[2] == "CropBox:":
            crops[int(parts[1])] = tuple(float(v) for v in parts[3:])
    return pages, [rotations[n] for n in range(1, pages + 1)], [crops[n] for n in range(1, pages + 1)]


# -- the steps ------------------------------------------------------------------------


def open_document(s, path):
    queue_answer(s, path)
    click(s, by_id("open-button"))
    wait_text(s, by_id("page-indicator"), "Page 1 of 5")
    click(s, '[data-command="pages"]')
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"page-row\"]').length") == 5, 5,
               "the pages panel to list five pages")
    check(s.execute("return document.querySelectorAll('[data-testid=\"page-thumb\"] canvas').length") == 5,
          "the pages panel shows a row with a thumbnail per page")


def test_select_and_rotate(s):
    click(s, row(1, ' [data-testid="page-thumb"]'))
    shift_click(s, row(2, ' [data-testid="page-thumb"]'))
    wait_text(s, by_id("selection-count"), "2 selected")
    passed("a click on page 2 and a Shift-click on page 3 select both")
    click(s, by_id("page-selection", ' [data-action="rotateRight"]'))
    wait_sizes(s, [PORTRAIT, LANDSCAPE, LANDSCAPE, PORTRAIT, PORTRAIT], "Rotate selected right turns pages 2 and 3")
    idle(s)


def test_close_asks_first(s):
    """With unsaved changes a close request asks first; declining both questions
    keeps the window and the document."""
    s.execute("window.close()")  # takes the same road as the window's close control
    wait_until(lambda: (dialog(s) or {}).get("title") == "Unsaved changes", 5, "the unsaved-changes question")
    passed("closing the window with unsaved changes asks first")
    click(s, by_id("dialog-cancel"))
    wait_until(lambda: (dialog(s) or {}).get("title") == "Discard changes?", 5, "the discard question")
    click(s, by_id("dialog-cancel"))
    wait_until(lambda: dialog(s) is None, 5, "the questions to go")
    check(s.title() == "Velmora" and shown(s, by_id("page-indicator")),
          "declining keeps the window and the document open")


def test_delete_and_undo(s):
    click(s, row(4, ' [data-action="delete"]'))
    question = wait_until(lambda: dialog(s), 5, "the delete question")
    check(question == {"kind": "confirm", "title": "Delete pages?",
                       "message": "Delete page 5? You can undo this with Ctrl+Z."}, "deleting page 5 asks first")
    click(s, by_id("dialog-confirm"))
    # The view stays on the page the selection brought it to.
    wait_until(lambda: (text_of(s, by_id("page-indicator")) or "").endswith(" of 4"), 10, "four pages")
    wait_sizes(s, [PORTRAIT, LANDSCAPE, LANDSCAPE, PORTRAIT], "the confirmed delete removes page 5")
    check(not shown(s, by_id("page-selection")), "the selection is gone once the page count changes")
    click(s, by_id("undo-button"))
    wait_until(lambda: (text_of(s, by_id("page-indicator")) or "").endswith(" of 5"), 10, "five pages")
    wait_sizes(s, [PORTRAIT, LANDSCAPE, LANDSCAPE, PORTRAIT, PORTRAIT], "Undo brings page 5 back")
    idle(s)


def test_reorder(s):
    # Pages 1, 2r, 3r, 4, 5: page 4 moves up one place, then page 5 is dragged to the top.
    click(s, row(3, ' [data-action="moveUp"]'))
    wait_sizes(s, [PORTRAIT, LANDSCAPE, PORTRAIT, LANDSCAPE, PORTRAIT], "Move up swaps pages 3 and 4")
    idle(s)
    carried = s.execute(DRAG_ROW, 4, 0)
    check(carried == "5", "dragging the row of page 5 carries its number")
    wait_sizes(s, [PORTRAIT, PORTRAIT, LANDSCAPE, PORTRAIT, LANDSCAPE],
               "dropping it on the top of row 1 moves it first")
    wait_text(s, by_id("selection-count"), "1 selected")
    check(s.execute("return document.querySelector(arguments[0]).classList.contains('selected');", row(0)),
          "the moved page is selected where it landed")
    idle(s)


def test_crop_by_numbers(s):
    # Row 3 holds the rotated page 2, 792 x 612 as displayed.
    click(s, row(2, ' [data-action="crop"]'))
    question = wait_until(lambda: dialog(s), 5, "the crop question")
    check(question["message"] == 'Crop box for page 3, as "left,bottom,right,top" in PDF points '
                                 '(page is 792×612pt):', "the crop question gives the page as displayed")
    answer_prompt(s, "780,600,600,150")
    refusal = wait_until(lambda: (d := dialog(s)) and d["kind"] == "alert" and d, 5, "the refusal")
    check(refusal["message"].startswith("That crop box has no area"), "an inverted crop box is refused with a reason")
    click(s, by_id("dialog-confirm"))
    check(page_sizes(s)[2] == LANDSCAPE and not shown(s, by_id("error-banner")), "and nothing was cropped")

    click(s, row(2, ' [data-action="crop"]'))
    answer_prompt(s, CROP_TYPED)
    wait_sizes(s, [PORTRAIT, PORTRAIT, (180, 450), PORTRAIT, LANDSCAPE],
               "the rotated page is cropped to the box typed in its displayed coordinates")
    idle(s)


def test_extract(h, s, out):
    target = os.path.join(out, "extracted.pdf")
    click(s, row(0, ' [data-testid="page-thumb"]'))
    wait_text(s, by_id("selection-count"), "1 selected")
    queue_answer(s, target)
    click(s, by_id("page-selection", ' [data-action="extract"]'))
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"tab\"]').length") == 2, 10,
               "a second tab")
    wait_text(s, by_id("page-indicator"), "Page 1 of 1")
    check(os.path.exists(target) and page_texts(target, 1) == ["Page 5"],
          "extracting the first page opens the new one-page file in a new tab")
    idle(s)
    click(s, '[data-testid="tab"]:first-child button[role="tab"]')
    wait_until(lambda: (text_of(s, by_id("page-indicator")) or "").endswith(" of 5"), 10, "the first tab")
    check(shown(s, '[data-testid="tab"]:first-child .dot') and
          page_sizes(s) == [PORTRAIT, PORTRAIT, (180, 450), PORTRAIT, LANDSCAPE],
          "the edited document stays open in its own tab, its changes unsaved")


def test_split(s, folder):
    click(s, by_id("split-button"))
    wait_until(lambda: shown(s, by_id("split-dialog")), 5, "the split dialog")
    check(s.execute("return document.querySelector(arguments[0]).checked;", by_id("split-every-n")),
          "without a selection the split dialog starts at pages per file")
    s.call("POST", f"/element/{s.find(by_id('split-per-file'))}/clear", {})
    s.send_keys(by_id("split-per-file"), "2")
    wait_until(lambda: "Files to be made: 3" in (text_of(s, by_id("split-preview")) or ""), 5, "the preview")
    check("Part 3: pages 5" in text_of(s, by_id("split-preview")), "the preview lists 3 parts of 2, 2 and 1 pages")
    queue_answer(s, folder)
    click(s, by_id("split-confirm"))
    wait_until(lambda: "Files saved: 3." in (text_of(s, by_id("toast")) or ""), 10, "the split to finish")
    names = sorted(os.listdir(folder))
    check(names == [f"five (part {n}).pdf" for n in (1, 2, 3)], f"the parts are in the chosen folder ({names})")
    check([page_texts(os.path.join(folder, name), 2 if n < 3 else 1) for n, name in enumerate(names, 1)] ==
          [["Page 5", "Page 1"], ["Page 2", "Page 4"], ["Page 3"]],
          "each part holds its pages of the edited document, in order")
    check(text_of(s, by_id("page-indicator")) == "Page 1 of 5", "the document itself is unchanged by the split")


def test_saved(s, path):
    save_and_wait(s)
    check(page_texts(path, 5) == ["Page 5", "Page 1", "Page 2", "Page 4", "Page 3"],
          "pdftotext reads the saved pages in their new order")
    pages, rotations, crops = page_boxes(path)
    check(pages == 5 and rotations == [0, 0, 90, 0, 90], f"pdfinfo shows pages 3 and 5 turned by 90° ({rotations})")
    check(crops[2] == CROP_IN_PAGE and crops[0] == (0.0, 0.0, 612.0, 792.0),
          f"pdfinfo shows the typed box in the page's own coordinates as its crop box ({crops[2]})")

    first = rendered(s, 0, PORTRAIT)
    check(within(first["ink"], (72 / 612, 62 / 792, 400 / 612, 112 / 792)), "page 1's tile shows its text upright")
    cropped = rendered(s, 2, (180, 450))
    # The text, 680..730 across and 212..540 up the displayed page, seen through the box.
    check(within(cropped["ink"], (80 / 180, 60 / 450, 130 / 180, 388 / 450)),
          "the cropped page's tile shows only the box, its text running down the turned page")
    turned = rendered(s, 4, LANDSCAPE)
    check(within(turned["ink"], (680 / 792, 72 / 612, 730 / 792, 400 / 612)),
          "the turned page's tile shows its text rotated a quarter turn")


# Dragged over page 4 (upright, 612 x 792) from the bottom-right corner to the
# top-left one: a box around its text, in page points.
CROP_DRAGGED = (48.0, 600.0, 432.0, 756.0)


def test_crop_by_dragging(s, path):
    click(s, by_id("crop-drag-button"))
    wait_until(lambda: shown(s, by_id("crop-bar")), 5, "the crop bar")
    layer = '.page[data-page-index="3"] .interaction'
    s.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", layer)
    left, top, width = s.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                 "return [r.left, r.top, r.width];", layer)
    px_per_pt = width / PORTRAIT[0]

    def screen(x, y):  # page points, y up, to viewport pixels, y down
        return {"x": round(left + x * px_per_pt), "y": round(top + (PORTRAIT[1] - y) * px_per_pt)}

    x0, y0, x1, y1 = CROP_DRAGGED
    moves = [screen(x1, y0), screen((x0 + x1) / 2, (y0 + y1) / 2), screen(x0, y1)]
    after_frames(s)
    s.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                             "actions": [
        {"type": "pointerMove", "origin": "viewport", **moves[0]}, {"type": "pointerDown", "button": 0},
        {"type": "pointerMove", "origin": "viewport", **moves[1]},
        {"type": "pointerMove", "origin": "viewport", **moves[2]}, {"type": "pointerUp", "button": 0}]}]})
    s.call("DELETE", "/actions")
    size = (round(x1 - x0), round(y1 - y0))
    wait_sizes(s, [PORTRAIT, PORTRAIT, (180, 450), size, LANDSCAPE], "a box dragged backwards crops page 4 to it")
    check(not shown(s, by_id("crop-bar")), "the crop tool is done after one box")
    idle(s)
    save_and_wait(s)
    _, _, crops = page_boxes(path)
    # A pixel is 0.75 pt at 100 %: the box lands within a point of the drag.
    check(all(abs(a - b) <= 1 for a, b in zip(crops[3], CROP_DRAGGED)),
          f"pdfinfo shows the dragged box as page 4's crop box ({crops[3]})")
    check(crops[0] == (0.0, 0.0, 612.0, 792.0) and crops[2] == CROP_IN_PAGE, "the other crop boxes are unchanged")


def test_merge(s, extracted, out):
    target = os.path.join(out, "merged.pdf")
    click(s, by_id("merge-button"))
    question = wait_until(lambda: dialog(s), 5, "the merge question")
    check(question["message"] == "Include the document you currently have open in this merge?",
          "merging asks whether the open document takes part")
    queue_answer(s, [extracted])
    queue_answer(s, target)
    click(s, by_id("dialog-confirm"))
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"tab\"]').length") == 3, 10,
               "a third tab")
    wait_text(s, by_id("page-indicator"), "Page 1 of 6")
    check(page_texts(target, 6) == ["Page 5", "Page 1", "Page 2", "Page 4", "Page 3", "Page 5"],
          "the merged file (the open document, then the chosen file) opens in a new tab")
    click(s, '[data-testid="tab"]:first-child button[role="tab"]')
    wait_until(lambda: (text_of(s, by_id("page-indicator")) or "").endswith(" of 5"), 10, "the first tab")
    passed("the document merged from stays open in its own tab")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="pages-") as h:
        work = os.path.join(h.tmp, "work")
        folder = os.path.join(h.tmp, "parts")
        os.makedirs(work)
        os.makedirs(folder)
        path = pdf_fixture.write_simple_pdf(os.path.join(work, "five.pdf"), 5)
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        print("select and rotate", flush=True)
        open_document(s, path)
        test_select_and_rotate(s)
        print("close with unsaved changes", flush=True)
        test_close_asks_first(s)
        print("delete and undo", flush=True)
        test_delete_and_undo(s)
        print("reorder", flush=True)
        test_reorder(s)
        print("crop", flush=True)
        test_crop_by_numbers(s)
        print("extract", flush=True)
        test_extract(h, s, work)
        print("split", flush=True)
        test_split(s, folder)
        print("save", flush=True)
        test_saved(s, path)
        print("crop by dragging", flush=True)
        test_crop_by_dragging(s, path)
        print("merge", flush=True)
        test_merge(s, os.path.join(work, "extracted.pdf"), work)
        # Closing with the extracted file's tab still open and nothing unsaved.
        close_editor(s, os.path.join(args.out, "velmora-pages.png"))


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("pdfinfo", "pdftotext"))


if __name__ == "__main__":
    sys.exit(main())
