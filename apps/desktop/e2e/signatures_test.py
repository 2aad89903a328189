#!/usr/bin/env python3
"""End-to-end test of signatures: the real program with its embedded front
end, driven as a user drives it. Three signatures are made in the new
signature dialog and saved: one drawn on the pad with the pointer, one typed
and one from a picture. A tap on the page with the signature tool places each;
the page's tiles show it where it was placed, and qpdf reads the saved file's
Ink annotation (the drawing) and two stamps there.

    signatures_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure (also when qpdf is missing),
77 when Xvfb or WebKitWebDriver is missing or the program embeds the
placeholder page.
"""

import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from annotations_test import idle, pointer
from export_test import write_png
from harness import E2EError, Harness, wait_until
from page_steps import (C_LOCALE, after_frames, by_id, canvas_probe, click, editor_main, open_through_picker,
                        page_canvas, press_through, shown, text_of)
from pages_test import dialog
from shell_test import check, passed

OVERALL_LIMIT = 90  # seconds
# Where each signature is placed with a tap, in points.
DRAWN_AT = (300, 400)
TYPED_AT = (300, 250)
IMAGE_AT = (300, 100)
# A zigzag across the pad, in its own pixels (480 by 220).
PAD_STROKE = [(60, 160), (120, 60), (180, 160), (240, 60), (300, 160), (360, 60), (420, 160)]


def draw_on_pad(s, points):
    """Presses on the pad at the first point, moves through the others and releases."""
    css = by_id("signature-pad")
    wait_until(lambda: shown(s, css), 5, "the drawing pad")
    after_frames(s)
    left, top, width = s.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                                 "return [r.left, r.top, r.width];", css)
    scale = width / 480
    press_through(s, [(left + x * scale, top + y * scale) for x, y in points])


def box_at(tap):
    """The 180 by 60 box (points) a tap at `tap` places a signature in."""
    return (tap[0] - 90, tap[1] - 30, tap[0] + 90, tap[1] + 30)


def dark_in(s, box):
    probe = canvas_probe(s, page_canvas(0), box)
    return probe["inside"] if probe else -1


def make_and_place(s, what, make, tap):
    """Opens the new-signature dialog from the signatures panel, lets `make`
    fill it, saves it and places it with a tap at `tap` (points); waits for its
    dark pixels in the page's tiles and answers their count."""
    click(s, '[data-command="signatures"]')
    wait_until(lambda: shown(s, by_id("signatures-panel")), 5, "the signatures panel")
    click(s, by_id("new-signature"))
    make()
    wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b && !b.disabled;",
                                 by_id("new-signature-apply")), 10, f"Save signature to be enabled for {what}")
    click(s, by_id("new-signature-apply"))
    wait_until(lambda: not shown(s, by_id("new-signature-dialog")), 10, "the dialog to close")
    wait_until(lambda: s.execute("return document.querySelector('[data-tool=\"signature\"]')"
                                 "?.getAttribute('aria-pressed') === 'true';"), 5, "the signature tool")
    box = box_at(tap)
    before = dark_in(s, box)
    check(before == 0, f"the page is blank where {what} goes ({before} dark pixels)")
    pointer(s, 0, [tap])
    try:
        wait_until(lambda: dark_in(s, box) > 40, 15, f"{what} in the page's tiles")
    except E2EError as e:
        raise E2EError(f"{e}; the dialog is {dialog(s)}, the banner {text_of(s, by_id('error-banner'))!r}") from None
    passed(f"the tiles show {what} in its box ({dark_in(s, box)} dark pixels inside)")
    idle(s)


def annotations_of(path, subtype):
    """The rectangles of the annotations of `subtype` in the file at `path`, as
    qpdf reads them (its plain object listing: its JSON would reject reals
    written as "208.")."""
    out = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, "-"], capture_output=True, timeout=30,
                         check=True).stdout.decode("latin-1")
    rects = []
    for body in out.split("endobj"):
        if re.search(rf"/Subtype /{subtype}\b", body):
            found = re.search(r"/Rect \[([^\]]*)\]", body)
            rects.append([float(n) for n in found.group(1).split()] if found else None)
    return rects


def inside(rect, box, slack=3):
    return box[0] - slack <= rect[0] < rect[2] <= box[2] + slack and box[1] - slack <= rect[1] < rect[3] <= box[3] + slack


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="signatures-") as h:
        path = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "one.pdf"), 1)
        s = h.session()
        open_through_picker(s, path, 1)
        click(s, '[data-mode="annotate"]')
        click(s, '[data-command="signatures"]')
        wait_until(lambda: "No saved signatures yet" in (text_of(s, by_id("signatures-panel")) or ""), 10,
                   "the empty signatures panel")
        passed("the signatures panel opens with no saved signatures")
        click(s, '[data-command="signatures"]')

        make_and_place(s, "the drawn signature", lambda: draw_on_pad(s, PAD_STROKE), DRAWN_AT)
        stored = s.execute("return JSON.parse(localStorage.getItem('velmora.signatures') ?? '[]');")
        check([(e["kind"], e["name"]) for e in stored] == [("drawn", "Signature 1")],
              "the drawing is kept as 'Signature 1'")
        check("Unsaved" in (text_of(s, by_id("path-bar")) or ""), "the document shows Unsaved")

        def typed():
            click(s, by_id("signature-tab-type"))
            s.send_keys(by_id("typed-signature-text"), "Ann Lee")
        make_and_place(s, "the typed signature", typed, TYPED_AT)

        picture = write_png(os.path.join(h.tmp, "scan.png"), 60, 20, (0, 0, 0))

        def image():
            click(s, by_id("signature-tab-image"))
            s.send_keys(by_id("signature-image-file"), picture)
        make_and_place(s, "the picture signature", image, IMAGE_AT)

        click(s, by_id("save-button"))
        wait_until(lambda: "Unsaved" not in (text_of(s, by_id("path-bar")) or ""), 15, "the save")
        checked = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True, timeout=30)
        check(checked.returncode == 0, "qpdf accepts the saved file")
        inks = annotations_of(path, "Ink")
        check(len(inks) == 1 and inside(inks[0], box_at(DRAWN_AT)),
              f"the saved file holds the drawing as an Ink annotation in its box ({inks})")
        stamps = annotations_of(path, "Stamp")
        check(len(stamps) == 2 and inside(stamps[0], box_at(TYPED_AT)) and inside(stamps[1], box_at(IMAGE_AT)),
              f"and the typed and picture signatures as stamps in theirs ({stamps})")
        s.screenshot(os.path.join(args.out, "velmora-signatures.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("qpdf",))


if __name__ == "__main__":
    sys.exit(main())
