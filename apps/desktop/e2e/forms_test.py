#!/usr/bin/env python3
"""End-to-end test of form fields: the real program with its embedded front
end, driven as a user drives it. A one-page form opens in the annotate mode;
a name typed into the text field on the page and a ticked check box are
saved, and qpdf reads both back from the file; the Form fields panel shows
them; Flatten bakes them into the page, pdftotext reads the name from the
page's own content and pdfinfo finds no form left; a text field made with the
Add text field tool takes typing at once and is restyled from its toolbar.

    forms_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from annotations_test import pointer, tool
from harness import E2EError, Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, click, queue_answer, save_and_wait, shown, text_of, unsaved, wait_text
from pages_test import dialog
from shell_test import check, passed

OVERALL_LIMIT = 100  # seconds
ENTER = "\ue007"


def page_input(name):
    return f'.page[data-page-index="0"] input.field[aria-label="{name}"]'


def saved_fields(path):
    """qpdf's reading of the saved form: field name -> value."""
    out = subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path], capture_output=True, text=True,
                         timeout=30).stdout
    return {f["fullname"]: f["value"] for f in json.loads(out)["acroform"]["fields"]}


def wait_idle(s, what):
    try:
        wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b && !b.disabled;",
                                     by_id("save-button")), 10, what)
    except E2EError as e:
        raise E2EError(f"{e}; the banner reads {text_of(s, by_id('error-banner'))!r}") from None


def value_of(s, css):
    return s.execute("const e = document.querySelector(arguments[0]); return e ? "
                     "(e.type === 'checkbox' ? e.checked : e.value) : null;", css)


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="forms-") as h:
        path = os.path.join(h.tmp, "form.pdf")
        with open(path, "wb") as f:
            f.write(pdf_fixture.form_pdf())
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        queue_answer(s, path)
        click(s, by_id("open-button"))
        wait_text(s, by_id("page-indicator"), "Page 1 of 1")
        wait_until(lambda: s.execute("return document.querySelector('[data-mode=\"annotate\"]')"
                                     ".getAttribute('aria-checked');") == "true", 10, "the annotate mode")
        passed("a document with form fields opens in the annotate mode")

        wait_until(lambda: shown(s, page_input("name")), 10, "the name field on the page")
        s.send_keys(page_input("name"), "Test 1" + ENTER)
        wait_until(lambda: unsaved(s), 10, "the fill to mark the document unsaved")
        wait_idle(s, "the fill to finish")
        wait_until(lambda: value_of(s, page_input("name")) == "Test 1", 10, "the filled name on the page")
        click(s, page_input("agree"))
        wait_until(lambda: value_of(s, page_input("agree")) is True, 10, "the ticked box after its fill")
        wait_idle(s, "the second fill to finish")

        click(s, '[data-command="forms"]')
        wait_until(lambda: value_of(s, '[data-field="name"] input') == "Test 1", 10, "the panel's name")
        check(value_of(s, '[data-field="agree"] input') is True, "the panel shows the box ticked")

        save_and_wait(s)
        fields = saved_fields(path)
        check(fields == {"name": "u:Test 1", "agree": "/Yes"}, f"qpdf reads the typed name and the tick ({fields})")

        click(s, '[data-command="flatten"]')
        question = wait_until(lambda: dialog(s), 5, "the question")
        check(question["title"] == "Flatten", "Flatten asks first")
        click(s, by_id("dialog-confirm"))
        toast = wait_until(lambda: text_of(s, by_id("toast")), 10, "the toast")
        check("Flattened 2 items." in toast, f"the toast says what was baked in ({toast!r})")
        wait_until(lambda: not shown(s, page_input("name")), 10, "the fields to leave the page")
        wait_idle(s, "the flattening to finish")
        save_and_wait(s)
        text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, timeout=30).stdout
        check("Name:" in text and "Test 1" in text, f"pdftotext reads the name from the page ({text!r})")
        info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=30).stdout
        check("AcroForm" not in info, "pdfinfo finds no form left")

        click(s, '[data-mode="edit"]')
        tool(s, "addTextField")
        pointer(s, 0, [(300, 400)])
        wait_until(lambda: shown(s, page_input("text_1")), 10, "the new text field on the page")
        wait_idle(s, "the new field")
        wait_until(lambda: s.execute("return document.activeElement && document.activeElement.getAttribute("
                                     "'aria-label');") == "text_1", 10, "the new field to take the focus")
        s.press_keys(list("Lyon") + [ENTER])
        wait_until(lambda: value_of(s, page_input("text_1")) == "Lyon", 10, "the new field's typed value")
        wait_idle(s, "the fill of the new field")
        wait_until(lambda: s.execute("const e = document.querySelector(arguments[0]); return !!e && !e.disabled;",
                                     by_id("field-font")), 10, "the picked field's style")
        check(value_of(s, by_id("field-font")) == "helvetica",
              f"the field's toolbar shows its font ({value_of(s, by_id('field-font'))!r})")
        s.execute("const e = document.querySelector(arguments[0]); e.value = 'times';"
                  "e.dispatchEvent(new Event('change', {bubbles: true}));", by_id("field-font"))
        wait_until(lambda: value_of(s, by_id("field-font")) == "times", 10, "the restyled field's font read back")
        wait_idle(s, "the restyle")
        save_and_wait(s)
        check(saved_fields(path) == {"text_1": "u:Lyon"}, "qpdf reads the new field and its value")
        s.screenshot(os.path.join(args.out, "velmora-forms.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("qpdf", "pdftotext", "pdfinfo"))


if __name__ == "__main__":
    sys.exit(main())
