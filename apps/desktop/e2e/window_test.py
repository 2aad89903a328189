#!/usr/bin/env python3
"""End-to-end tests of the window as a new user meets it: the real program
with its embedded front end, driven as a user drives it.

- Every home-screen entry that works on a document (the Compress quick task
  and the catalogue's Properties, Page numbers, Watermark and Password) asks
  for a file, opens it and shows its dialog.
- The page indicator reads in German and in Japanese once chosen.
- Opening a file that is not there names the file in the error.
- Save a copy right after an area redaction, 20 times with the machine under
  load, each time with the keys let go untidily (S pressed again after Shift
  is let go, a Ctrl+S while the chooser is still open): the copy goes where
  the chooser answered, and no other file, the original least of all, is
  ever written.

    window_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure (also when pdftotext is
missing), 77 when Xvfb or WebKitWebDriver is missing or the program embeds
the placeholder page.
"""

import hashlib
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from annotations_test import drag
from harness import E2EError, Harness, wait_until
from page_steps import C_LOCALE, by_id, click, editor_main, queue_answer, shown, text_of, wait_text
from pages_test import dialog
from shell_test import check, passed

OVERALL_LIMIT = 420  # seconds: twenty redactions and copies under load
COPIES = 20
CHOOSER_MS = 400  # how long the save chooser takes to answer
KEY_CONTROL = "\ue009"
KEY_SHIFT = "\ue008"

# Entries of the home screen that open a file and then their dialog.
HOME_ENTRIES = [
    ('[data-quick="compress"]', "compress-dialog"),
    ('[data-testid="tool-catalogue-inline"] [data-entry="properties"]', "properties-dialog"),
    ('[data-testid="tool-catalogue-inline"] [data-entry="numbering"]', "page-numbers-dialog"),
    ('[data-testid="tool-catalogue-inline"] [data-entry="watermark"]', "watermark-dialog"),
    ('[data-testid="tool-catalogue-inline"] [data-entry="password"]', "password-dialog"),
]


def must(condition, what):
    """A check that logs nothing when it holds (it runs in a loop)."""
    if not condition:
        raise E2EError(f"check failed: {what}")


def visible(s, css):
    return s.execute("const e = document.querySelector(arguments[0]); return !!e && e.getClientRects().length > 0;",
                     css)


def toast_text(s):
    return text_of(s, by_id("toast")) or ""


def test_home_entries(s, path):
    for entry, dialog_id in HOME_ENTRIES:
        if not shown(s, by_id("home-screen")):
            click(s, by_id("home-button"))
            wait_until(lambda: shown(s, by_id("home-screen")), 5, "the home screen")
        queue_answer(s, path)
        click(s, entry)
        wait_until(lambda: visible(s, by_id(dialog_id)), 10, f"{entry} to open {dialog_id}")
        check("not available" not in toast_text(s), f"{entry} works: no 'not available' notice")
        check(text_of(s, by_id("page-indicator")) == "Page 1 of 3", f"{entry} opened the chosen file")
        click(s, f'{by_id(dialog_id)} .btn.close')
        wait_until(lambda: not visible(s, by_id(dialog_id)), 5, f"{dialog_id} to close")
    tabs = s.execute("return document.querySelectorAll('[data-testid=\"tab\"]').length;")
    check(tabs == 0, f"the file was opened once and its tab reused ({tabs} tab bar entries)")
    passed("Compress, Properties, Page numbers, Watermark and Password on the home screen open a file and run")


# The language menu's button, by its label in the language shown.
LANGUAGE_LABEL = {"en": "Language", "de": "Sprache", "ja": "言語"}


def choose_language(s, shown_in, code):
    click(s, f'button[aria-haspopup="menu"][aria-label="{LANGUAGE_LABEL[shown_in]}"]')
    click(s, f'[role="menuitemradio"][lang="{code}"]')


def test_translated_indicator(s):
    shown_in = "en"
    for code, expected in (("de", "Seite 1 von 3"), ("ja", "1 / 3 ページ"), ("en", "Page 1 of 3")):
        choose_language(s, shown_in, code)
        shown_in = code
        wait_text(s, by_id("page-indicator"), expected)
    passed("the page indicator reads Seite 1 von 3 in German and 1 / 3 ページ in Japanese")


def test_missing_file_named(s, folder):
    missing = os.path.join(folder, "gone away.pdf")
    queue_answer(s, missing)
    click(s, by_id("open-button"))
    wait_until(lambda: shown(s, by_id("error-banner")), 10, "the error banner")
    banner = text_of(s, by_id("error-banner"))
    check(missing in banner and "No such file or directory" in banner,
          f"opening a missing file names it in the error ({banner!r})")


def fingerprint(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def untidy_save_copy(s):
    """Ctrl+Shift+S, then S again with Shift let go and Ctrl still held (a
    repeated key, a second press): a Ctrl+S while the chooser is open."""
    actions = [{"type": "keyDown", "value": KEY_CONTROL}, {"type": "keyDown", "value": KEY_SHIFT},
               {"type": "keyDown", "value": "s"}, {"type": "keyUp", "value": "s"},
               {"type": "keyUp", "value": KEY_SHIFT}, {"type": "pause", "duration": 50},
               {"type": "keyDown", "value": "s"}, {"type": "keyUp", "value": "s"},
               {"type": "keyUp", "value": KEY_CONTROL}]
    s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
    s.call("DELETE", "/actions")


def start_load():
    """Two busy processes at the lowest priority, for the length of the loop."""
    burn = "import time\nend = time.monotonic() + 600\nwhile time.monotonic() < end: pass\n"
    return [subprocess.Popen([sys.executable, "-c", burn], preexec_fn=lambda: os.nice(19)) for _ in range(2)]


def stop_load(procs):
    for proc in procs:
        proc.kill()
        proc.wait()


def test_save_copy_after_redaction(s, folder):
    original = pdf_fixture.write_simple_pdf(os.path.join(folder, "secrets.pdf"), COPIES,
                                            [f"Secret number {n}" for n in range(1, COPIES + 1)])
    queue_answer(s, original)
    click(s, by_id("open-button"))
    wait_text(s, by_id("page-indicator"), f"Page 1 of {COPIES}")
    click(s, '[data-mode="edit"]')
    click(s, '[data-tool="redact"]')
    known = {original: fingerprint(original)}
    left, bottom, right, top = pdf_fixture.TEXT_BOX
    load = start_load()
    try:
        for n in range(COPIES):
            drag(s, n, (left, top), (right, bottom))
            wait_until(lambda: (dialog(s) or {}).get("title") == "Redact this area?", 10, "the redaction question")
            click(s, by_id("dialog-confirm"))
            wait_until(lambda: "Unsaved" in (text_of(s, by_id("path-bar")) or ""), 20, f"redaction {n + 1}")
            copy = os.path.join(folder, f"copy {n + 1}.pdf")
            # The chooser takes a moment to answer, as a user does: the repeated
            # key comes while it is still open.
            must(s.invoke("plugin:automation|queue_dialog_answer", {"answer": copy, "delayMs": CHOOSER_MS}) ==
                 {"ok": None}, "the save chooser will answer")
            untidy_save_copy(s)
            wait_until(lambda: os.path.exists(copy) and copy in (text_of(s, by_id("path-bar")) or ""), 20,
                       f"copy {n + 1} to be saved and shown as the document's file")
            must(not shown(s, by_id("error-banner")), f"copy {n + 1} without an error ({text_of(s, by_id('error-banner'))!r})")
            # Nothing but the chosen copy was written: the original least of all.
            for path, digest in known.items():
                must(fingerprint(path) == digest, f"after copy {n + 1}, {os.path.basename(path)} is unchanged")
            known[copy] = fingerprint(copy)
            text = subprocess.run(["pdftotext", "-f", str(n + 1), "-l", str(n + 1), copy, "-"],
                                  capture_output=True, text=True, check=True, timeout=30).stdout
            must(f"number {n + 1}" not in text, f"copy {n + 1} holds the redaction ({text.strip()!r})")
    finally:
        stop_load(load)
    passed(f"{COPIES} copies saved right after a redaction under load: each where chosen, the original never "
           f"written")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="window-") as h:
        folder = os.path.join(h.tmp, "files")
        os.makedirs(folder)
        three = pdf_fixture.write_simple_pdf(os.path.join(folder, "three.pdf"), 3)
        s = h.session()
        wait_until(lambda: shown(s, by_id("home-screen")), 10, "the home screen")
        print("home entries", flush=True)
        test_home_entries(s, three)
        print("page indicator", flush=True)
        test_translated_indicator(s)
        print("missing file", flush=True)
        test_missing_file_named(s, folder)
        print("save a copy after a redaction", flush=True)
        test_save_copy_after_redaction(s, folder)
        s.screenshot(os.path.join(args.out, "velmora-window.png"))


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("pdftotext",))


if __name__ == "__main__":
    sys.exit(main())
