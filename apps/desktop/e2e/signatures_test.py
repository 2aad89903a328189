#!/usr/bin/env python3
"""End-to-end test of signatures: the real program with its embedded front
end, driven as a user drives it. A signature is drawn on the pad of the new
signature dialog with the pointer and saved; a tap on the page with the
signature tool places it, the page's tiles show its ink where it was placed,
and the saved file holds an Ink annotation there that qpdf reads.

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
from harness import E2EError, Harness, wait_until
from page_steps import (C_LOCALE, after_frames, by_id, canvas_probe, click, editor_main, open_through_picker,
                        page_canvas, press_through, shown, text_of)
from pages_test import dialog
from shell_test import check, passed

OVERALL_LIMIT = 90  # seconds
# Where the tap goes, in points, and the 180 by 60 box a tap places a signature in.
TAP = (300, 400)
SIGNATURE_BOX = (TAP[0] - 90, TAP[1] - 30, TAP[0] + 90, TAP[1] + 30)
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


def dark_in_box(s):
    probe = canvas_probe(s, page_canvas(0), SIGNATURE_BOX)
    return probe["inside"] if probe else -1


def ink_annotations(path):
    """The rectangles of the Ink annotations in the file at `path`, as qpdf reads
    them (its plain object listing: its JSON would reject reals written as "208.")."""
    out = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, "-"], capture_output=True, timeout=30,
                         check=True).stdout.decode("latin-1")
    rects = []
    for body in out.split("endobj"):
        if re.search(r"/Subtype /Ink\b", body):
            found = re.search(r"/Rect \[([^\]]*)\]", body)
            rects.append([float(n) for n in found.group(1).split()] if found else None)
    return rects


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

        click(s, by_id("new-signature"))
        draw_on_pad(s, PAD_STROKE)
        wait_until(lambda: s.execute("return !document.querySelector(arguments[0]).disabled;",
                                     by_id("new-signature-apply")), 5, "Save signature to be enabled")
        passed("a stroke drawn on the pad enables Save signature")
        click(s, by_id("new-signature-apply"))
        wait_until(lambda: not shown(s, by_id("new-signature-dialog")), 5, "the dialog to close")
        wait_until(lambda: s.execute("return document.querySelector('[data-tool=\"signature\"]')"
                                     "?.getAttribute('aria-pressed') === 'true';"), 5, "the signature tool")
        stored = s.execute("return JSON.parse(localStorage.getItem('velmora.signatures') ?? '[]');")
        check(len(stored) == 1 and stored[0]["kind"] == "drawn" and stored[0]["name"] == "Signature 1",
              f"the drawing is kept as 'Signature 1' and armed with the signature tool ({len(stored)} stored)")

        before = dark_in_box(s)
        check(before == 0, f"the page is blank where the signature goes ({before} dark pixels)")
        pointer(s, 0, [TAP])
        try:
            wait_until(lambda: dark_in_box(s) > 40, 15, "the signature's ink in the page's tiles")
        except E2EError as e:
            raise E2EError(f"{e}; the dialog is {dialog(s)}, the banner {text_of(s, by_id('error-banner'))!r}") from None
        passed(f"the tiles show the signature in its box ({dark_in_box(s)} dark pixels inside)")
        check("Unsaved" in (text_of(s, by_id("path-bar")) or ""), "the document shows Unsaved")
        idle(s)

        click(s, by_id("save-button"))
        wait_until(lambda: "Unsaved" not in (text_of(s, by_id("path-bar")) or ""), 15, "the save")
        checked = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True, timeout=30)
        check(checked.returncode == 0, f"qpdf accepts the saved file ({checked.stdout.strip()[-200:]})")
        rects = ink_annotations(path)
        check(len(rects) == 1, f"the saved file holds one Ink annotation ({rects})")
        x0, y0, x1, y1 = rects[0]
        box = SIGNATURE_BOX
        check(box[0] - 3 <= x0 < x1 <= box[2] + 3 and box[1] - 3 <= y0 < y1 <= box[3] + 3,
              f"its rectangle {rects[0]} lies in the tapped box {box}")
        s.screenshot(os.path.join(args.out, "velmora-signatures.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("qpdf",))


if __name__ == "__main__":
    sys.exit(main())
