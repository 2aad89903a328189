#!/usr/bin/env python3
"""End-to-end test of text recognition in the page: the real program with its
embedded front end and Tesseract's WebAssembly build, driven as a user drives
it. A scanned English page is recognised with the preselected English, a
scanned German page with German chosen from the list; afterwards the back
end's search finds the recognised words on each, and undo takes the layer
away again.

    ocr_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import E2EError, Harness, wait_until
from page_steps import C_LOCALE, by_id, click, editor_main, queue_answer, shown, text_of, wait_text
from pages_test import dialog
from shell_test import check, passed

OVERALL_LIMIT = 330  # seconds: the first run loads the engine and a language's data
RECOGNITION_LIMIT = 150


def search(s, handle, query):
    answer = s.invoke("search_document_cmd",
                      {"request": {"handle": handle, "query": query, "matchCase": False, "wholeWord": False}})
    if "ok" not in answer:
        raise E2EError(f"search for {query!r} failed: {answer}")
    return answer["ok"]["hits"]


def hits(s, handle, query):
    """The pages (0-based) on which the back end's search finds `query`."""
    return [hit["pageIndex"] for hit in search(s, handle, query)]


# Where the scan shows "quick": the second word of the first line (30 pt
# Helvetica from x 72 on the baseline at y 680), so "The " before it is 60 pt
# wide and the word itself 70 pt; its centre in points, y upwards.
QUICK_CENTRE = (167, 688)
PLACE_TOLERANCE = 8  # points


def current_handle(s, path):
    answer = s.invoke("list_open_documents_cmd")
    handles = [doc["handle"] for doc in answer["ok"] if doc["file_path"] == path]
    if len(handles) != 1:
        raise E2EError(f"expected one open document at {path}, got {answer}")
    return handles[0]


def dialog_choice(s):
    return s.execute("return document.querySelector(arguments[0]).value;", by_id("dialog-select"))


def choose(s, value):
    s.execute("const select = document.querySelector(arguments[0]); select.value = arguments[1];"
              "select.dispatchEvent(new Event('change', {bubbles: true}));", by_id("dialog-select"), value)


def command_state(s, command):
    return s.execute("const b = document.querySelector(arguments[0]);"
                     "return b ? {disabled: b.disabled, spinning: !!b.querySelector('.spin')} : null;",
                     f'[data-command="{command}"]')


def recognise(s, path, lang, expected_choice):
    """Runs Recognise text on the open document in `lang` and waits until it is done."""
    before = current_handle(s, path)
    click(s, '[data-command="ocr"]')
    question = wait_until(lambda: dialog(s), 5, "the language question")
    check(question == {"kind": "choice", "title": "Recognise text", "message": "Which language is the text in?"},
          f"Recognise text asks for the language ({question})")
    check(dialog_choice(s) == expected_choice, f"{expected_choice} is preselected (got {dialog_choice(s)!r})")
    if lang != expected_choice:
        choose(s, lang)
    click(s, by_id("dialog-confirm"))
    wait_until(lambda: command_state(s, "ocr")["disabled"], 5, "the action to show that it runs")
    wait_until(lambda: current_handle(s, path) != before or shown(s, by_id("error-banner")), RECOGNITION_LIMIT,
               f"the recognition in {lang} to finish")
    banner = text_of(s, by_id("error-banner"))
    if banner:
        raise E2EError(f"recognition in {lang} failed: {banner}")
    wait_until(lambda: not command_state(s, "ocr")["disabled"], 10, "the action to be ready again")
    return current_handle(s, path)


def open_scan(s, path):
    """Opens `path` through the picker and waits until its tab is the one shown
    (another one-page document may be showing "Page 1 of 1" already)."""
    queue_answer(s, path)
    click(s, by_id("open-button"))
    name = os.path.basename(path)
    wait_until(lambda: name in (text_of(s, by_id("path-bar")) or ""), 30, f"{name} to be shown")
    wait_text(s, by_id("page-indicator"), "Page 1 of 1")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="ocr-") as h:
        english = pdf_fixture.write_scanned_pdf(os.path.join(h.tmp, "scan-en.pdf"),
                                                ["The quick brown fox", "jumps over the lazy dog."])
        german = pdf_fixture.write_scanned_pdf(os.path.join(h.tmp, "scan-de.pdf"),
                                               ["Grüße aus der Straße", "für die schöne Größe."])
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        open_scan(s, english)
        click(s, '[data-mode="edit"]')
        handle = current_handle(s, english)
        check(hits(s, handle, "quick") == [], "the scanned page has no text to find before recognition")

        handle = recognise(s, english, "eng", "eng")
        for word in ("quick", "brown", "lazy"):
            check(hits(s, handle, word) == [0], f"the search finds the recognised word {word!r} on page 1")
        left, bottom, right, top = search(s, handle, "quick")[0]["quads"][0]
        centre = ((left + right) / 2, (bottom + top) / 2)
        check(all(abs(got - want) <= PLACE_TOLERANCE for got, want in zip(centre, QUICK_CENTRE)),
              f"the recognised word lies where the scan shows it (centre {centre}, expected {QUICK_CENTRE})")
        check("Unsaved" in (text_of(s, by_id("path-bar")) or ""), "the recognised document shows Unsaved")
        passed("a scanned English page is recognised in the page and its words are found")

        open_scan(s, german)
        handle = recognise(s, german, "deu", "eng")
        for word in ("Straße", "schöne"):
            check(hits(s, handle, word) == [0], f"the search finds the German word {word!r} on page 1")
        check(s.execute("return localStorage.getItem('velmora.ocr.lang');") == "deu", "German is remembered")
        passed("a scanned German page is recognised with German chosen from the list")

        click(s, '[data-command="ocr"]')
        wait_until(lambda: dialog(s), 5, "the language question")
        check(dialog_choice(s) == "deu", "the next run preselects the language chosen last")
        click(s, by_id("dialog-cancel"))
        wait_until(lambda: not dialog(s), 5, "the question to close")
        check(current_handle(s, german) == handle, "a cancelled question changes nothing")

        click(s, by_id("undo-button"))
        wait_until(lambda: current_handle(s, german) != handle, 10, "undo")
        check(hits(s, current_handle(s, german), "Straße") == [], "undo takes the recognised text away")
        passed("undo removes the recognised layer")
        s.screenshot(os.path.join(args.out, "velmora-ocr.png"))
    return 0


def main():
    return editor_main(OVERALL_LIMIT, run)


if __name__ == "__main__":
    sys.exit(main())
