#!/usr/bin/env python3
"""End-to-end test of a form made by an office suite (LibreOffice Writer's
form controls exported as PDF form fields, the corpus file
libreoffice-form-controls.pdf): in the window a user picks a radio option and
a combo box entry in the Form fields panel, types a name with an umlaut into
the text field on the page and, with the cursor still in that field, saves a
copy with Ctrl+Shift+S. qpdf reads every value back from the copy, the form
no longer asks readers to rebuild its appearances, and poppler draws each
value inside its widget without a complaint.

    forms_office_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
from forms_test import page_input, value_of, wait_idle
from harness import Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, click, queue_answer, shown, wait_text
from shell_test import check, passed

OVERALL_LIMIT = 100  # seconds
CONTROL = "\ue009"
SHIFT = "\ue008"
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "corpus",
                      "libreoffice-form-controls.pdf")


def qpdf_form(path):
    """qpdf's reading of the form: whether it asks for new appearances, and
    field name -> (value, appearance state) of the widget that is on."""
    out = subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path], capture_output=True, text=True,
                         timeout=30).stdout
    form = json.loads(out)["acroform"]
    fields = {}
    for f in form["fields"]:
        state = f["annotation"].get("appearancestate")
        if f["fullname"] in fields and state == "/Off":
            continue
        fields[f["fullname"]] = (f["value"], state)
    return form["needappearances"], fields


def poppler_ink(path, rect):
    """Dark pixels pdftoppm draws (72 dpi, grey) inside rect, shrunk by a point; and its complaints."""
    run = subprocess.run(["pdftoppm", "-gray", "-r", "72", "-f", "1", "-l", "1", path], capture_output=True,
                         timeout=30)
    data = run.stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    dark = 0
    for y in range(int(height - rect[3] + 1), int(height - rect[1] - 1)):
        for x in range(int(rect[0] + 1), int(rect[2] - 1)):
            dark += pixels[y * width + x] < 128
    return dark, run.stderr.decode(errors="replace")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="forms-office-") as h:
        path = os.path.join(h.tmp, "registration.pdf")
        shutil.copyfile(CORPUS, path)
        copy = os.path.join(h.tmp, "registration-filled.pdf")
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        queue_answer(s, path)
        click(s, by_id("open-button"))
        wait_text(s, by_id("page-indicator"), "Page 1 of 1")

        click(s, '[data-command="forms"]')
        radios = '[data-field="Contact"] input[type="radio"]'
        wait_until(lambda: s.execute("return document.querySelectorAll(arguments[0]).length;", radios) == 3, 10,
                   "the three options of the radio group in the panel")
        labels = s.execute("return [...document.querySelectorAll('[data-field=\"Contact\"] label')]"
                           ".map((l) => l.textContent.trim());")
        check(labels == ["Email", "Phone", "Post"], f"the panel names each option of the group ({labels})")
        checked = s.execute("return [...document.querySelectorAll(arguments[0])].map((r) => r.checked);", radios)
        check(checked == [False, False, False], f"no option is chosen yet ({checked})")

        click(s, '[data-field="Contact"] label:nth-of-type(2) input')
        wait_until(lambda: s.execute("return [...document.querySelectorAll(arguments[0])].map((r) => r.checked);",
                                     radios) == [False, True, False], 10, "the chosen option after its fill")
        wait_idle(s, "the radio fill to finish")
        s.execute("const e = document.querySelector(arguments[0]); e.value = 'Germany';"
                  "e.dispatchEvent(new Event('change', {bubbles: true}));", '[data-field="Country"] select')
        wait_until(lambda: value_of(s, '[data-field="Country"] select') == "Germany", 10, "the combo box's entry")
        wait_idle(s, "the combo box fill to finish")
        passed("a radio option and a combo box entry are filled from the panel")

        wait_until(lambda: shown(s, page_input("Last Name")), 10, "the name field on the page")
        s.send_keys(page_input("Last Name"), "Müller")
        focused = s.execute("return document.activeElement && document.activeElement.getAttribute('aria-label');")
        check(focused == "Last Name", f"the cursor is in the name field ({focused!r})")
        queue_answer(s, copy)
        keys = [CONTROL, SHIFT, "s"]
        actions = [{"type": "keyDown", "value": k} for k in keys] + [{"type": "keyUp", "value": k}
                                                                      for k in reversed(keys)]
        s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        s.call("DELETE", "/actions")
        wait_until(lambda: os.path.exists(copy), 15, "the copy saved by Ctrl+Shift+S")
        wait_until(lambda: by_path_bar(s, copy), 10, "the copy to become the document")
        passed("Ctrl+Shift+S from inside the field saves a copy")

        need, fields = qpdf_form(copy)
        check(fields.get("Last Name", (None,))[0] == "u:Müller", f"qpdf reads the typed name ({fields})")
        check(fields.get("Contact") == ("/Phone", "/Phone"), f"qpdf reads the chosen option ({fields})")
        check(fields.get("Country", (None,))[0] == "u:Germany", f"qpdf reads the combo box entry ({fields})")
        check(need is False, "the copy no longer asks readers to rebuild its appearances")

        # The widgets' rectangles in the corpus file, in points.
        rects = {"Last Name": [129.849, 730.99, 295.951, 746.838],
                 "Contact=Phone": [216.349, 679.69, 224.401, 687.738],
                 "Country": [115.749, 656.09, 253.501, 671.938]}
        for name, rect in rects.items():
            before, _ = poppler_ink(path, rect)
            after, complaints = poppler_ink(copy, rect)
            check(complaints == "", f"poppler draws the copy without complaint ({complaints!r})")
            check(after > before + 3, f"poppler draws {name} inside its widget ({before} -> {after} dark pixels)")
        s.screenshot(os.path.join(args.out, "velmora-forms-office.png"))
    return 0


def by_path_bar(s, path):
    text = s.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : '';",
                     by_id("path-bar"))
    return path in text


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("qpdf", "pdftoppm"))


if __name__ == "__main__":
    sys.exit(main())
