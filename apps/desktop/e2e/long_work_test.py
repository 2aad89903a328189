#!/usr/bin/env python3
"""End-to-end tests of long commands: the real program with its embedded front
end. With an edited five-page document open, a 2,000-page document is opened,
edited and saved, and a hostile file (800,000 objects and no cross-reference
table, so its index is rebuilt from all of them) is opened; while each of these runs the window keeps
drawing (the page's animation frames go on) and its close control still asks
about the unsaved documents. The pages panel stays open, so the tile workers,
the engine and the commands all run at once.

A save of the large document may answer before the question shows: the
question must then still come and name exactly the documents still unsaved,
and the save is tried again (with a new edit) to see it asked while the save
runs; the opens are long enough that the question must come first.

    long_work_test.py --binary PATH/velmora --large-pdf-tool PATH/velmora_e2e_large_pdf --out FOLDER
                      [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import E2EError, Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, click, queue_answer, shown, wait_text
from shell_test import check, passed, window_gone

OVERALL_LIMIT = 170  # seconds
LONG = 90  # seconds any one long command may take on a slow machine
HOSTILE_OBJECTS = 800_000  # enough that rebuilding the hostile file's index takes seconds

# Counts the page's animation frames and notes, as they happen, the moment a
# question shows and the moment the document shown or its unsaved mark changes.
PROBE = """
if (!window.__probe) {
  const p = window.__probe = {frames: 0, marks: {}};
  const tick = () => { p.frames++; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const state = () => {
    const tabs = document.querySelectorAll('[data-testid="tab"]');
    const indicator = document.querySelector('[data-testid="page-indicator"]');
    const dirty = document.querySelector('[data-testid="path-bar"] .tag') !== null;
    return {
      frames: p.frames,
      at: performance.now(),
      pages: indicator ? indicator.textContent.trim() : null,
      tabs: tabs.length,
      error: document.querySelector('[data-testid="error-banner"]') !== null,
      dirty,
      unsaved: tabs.length > 0 ? [...tabs].filter(t => t.querySelector('.dot')).length : (dirty ? 1 : 0),
    };
  };
  p.state = state;
  new MutationObserver(() => {
    const title = document.querySelector('[data-testid="dialog-title"]');
    if (title && p.watchQuestion && !p.marks.question) {
      const message = document.querySelector('[data-testid="dialog-message"]');
      p.marks.question = {...state(), title: title.textContent.trim(), message: message ? message.textContent.trim() : ''};
    }
    if (p.watchChange) {
      const now = state();
      if (JSON.stringify([now.pages, now.dirty, now.tabs, now.error]) !== p.watchChange) {
        p.marks.changed = now;
        p.watchChange = null;
      }
    }
  }).observe(document.body, {childList: true, subtree: true, characterData: true, attributes: true});
}
"""


def probe_state(s):
    return s.execute("return window.__probe.state();")


def arm(s):
    """Forgets earlier marks; the next question and the next change of the tabs
    are noted from now on. Answers the state now."""
    return s.execute("const p = window.__probe; p.marks = {}; p.watchQuestion = true;"
                     "const now = p.state(); p.watchChange = JSON.stringify([now.pages, now.dirty, now.tabs, now.error]); return now;")


def marks(s):
    return s.execute("return window.__probe.marks;")


def dialog_title(s):
    return s.execute("const d = document.querySelector('[data-testid=\"dialog-title\"]');"
                     "return d ? d.textContent.trim() : null;")


def decline_close(s, question):
    """Declines the close request's questions (a second one comes when a
    single document was unsaved); the window stays."""
    click(s, by_id("dialog-cancel"))
    if question["unsaved"] == 1:
        wait_until(lambda: dialog_title(s) == "Discard changes?", 5, "the discard question")
        click(s, by_id("dialog-cancel"))
    wait_until(lambda: dialog_title(s) is None, 5, "the questions to go")


def command_sent(s):
    """Waits until the page's busy state shows that its command is on its way:
    the Save button is disabled while a document opens or saves."""
    wait_until(lambda: s.execute("return document.querySelector(arguments[0]).disabled;", by_id("save-button")),
               10, "the command to start")


def request_close_during(s, what, command_done):
    """Sends the close request while `what` runs; checks that the question
    came before the command answered."""
    command_sent(s)
    s.execute("window.close()")  # the same road as the window's close control
    question = wait_until(lambda: marks(s).get("question"), LONG, "the unsaved-changes question")
    check(question["title"] == "Unsaved changes", f"closing while {what} asks about the unsaved documents")
    done = wait_until(lambda: marks(s).get("changed"), LONG, f"{what} to answer")
    check(not command_done(question), f"the question came before {what} answered")
    return question, done


def check_drew(start, end, what):
    """The window drew while `what` ran: a frame at least, and for work that
    took half a second or more, several (a stalled window draws none)."""
    frames = end["frames"] - start["frames"]
    took = end["at"] - start["at"]
    needed = 3 if took >= 500 else 1
    check(frames >= needed, f"the window kept drawing while {what} ({frames} frames in {took:.0f} ms)")


def test_open_large(s, small, large):
    queue_answer(s, small)
    click(s, by_id("open-button"))
    wait_text(s, by_id("page-indicator"), "Page 1 of 5")
    click(s, '[data-command="pages"]')
    wait_until(lambda: shown(s, '[data-testid="page-row"][data-page-index="0"]'), 10, "the pages panel")
    click(s, '[data-testid="page-row"][data-page-index="0"] [data-action="rotateRight"]')
    wait_until(lambda: probe_state(s)["dirty"], 10, "the rotation")
    passed("the five-page document has an unsaved rotation")

    queue_answer(s, large)
    start = arm(s)
    click(s, by_id("open-button"))
    question, opened = request_close_during(s, "the 2,000-page document opens",
                                            lambda state: state["pages"] == "Page 1 of 2000")
    decline_close(s, question)
    wait_text(s, by_id("page-indicator"), "Page 1 of 2000", timeout=LONG)
    check_drew(start, opened, "the large document opened")
    check(s.title() == "Velmora" and not shown(s, by_id("error-banner")),
          "declining keeps the window, and the large document opens without an error")


def test_edit_large(s):
    wait_until(lambda: shown(s, '[data-testid="page-row"][data-page-index="0"]'), 10, "the large document's pages")
    start = arm(s)
    click(s, '[data-testid="page-row"][data-page-index="0"] [data-action="rotateRight"]')
    edited = wait_until(lambda: marks(s).get("changed"), LONG, "the rotation of the large document")
    check(edited["dirty"], "the large document has an unsaved rotation")
    check_drew(start, edited, "the large document was edited")


SAVE_ATTEMPTS = 3


def test_save_large(s):
    """Saves the edited large document and asks to close the window meanwhile.
    The question comes either way and names the documents unsaved at that
    moment; a save that answered first is tried again to catch it running."""
    for attempt in range(1, SAVE_ATTEMPTS + 1):
        if attempt > 1:
            # The question about one document showed that document: back to the large one.
            if probe_state(s)["pages"] != "Page 1 of 2000":
                click(s, '[data-testid="tab"]:nth-child(2) button.name')
                wait_text(s, by_id("page-indicator"), "Page 1 of 2000", timeout=LONG)
            click(s, '[data-testid="page-row"][data-page-index="0"] [data-action="rotateRight"]')
            wait_until(lambda: probe_state(s)["dirty"], LONG, "a new rotation of the large document")
        start = arm(s)
        check(start["unsaved"] == 2, f"two documents are unsaved before the save ({start['unsaved']})")
        click(s, by_id("save-button"))
        command_sent(s)
        s.execute("window.close()")  # the same road as the window's close control
        question = wait_until(lambda: marks(s).get("question"), LONG, "the unsaved-changes question")
        check(question["title"] == "Unsaved changes", "closing while the large document is saved asks about unsaved documents")
        saved = wait_until(lambda: marks(s).get("changed"), LONG, "the save to answer")
        check(not saved["dirty"] and not shown(s, by_id("error-banner")), "the save answered: the large document is saved")
        # The question names both documents when the large one was still unsaved;
        # otherwise it asks about the five-page document alone, and shows it first.
        during = question["message"].startswith("2 documents have unsaved changes")
        check(question["unsaved"] == (2 if during else 1),
              f"the question came with exactly the unsaved documents of its moment ({question})")
        if not during:
            check(question["pages"] == "Page 1 of 5" and question["dirty"],
                  f"the question about one document shows that document ({question})")
        decline_close(s, question)
        if during:
            check_drew(start, saved, "the large document was saved")
            passed(f"the question came while the save ran (attempt {attempt})")
            return
        print(f"  note: attempt {attempt}: the save answered before the question showed", flush=True)
    passed(f"the save answered before the question in all {SAVE_ATTEMPTS} attempts; the opens below are long work")


def test_open_hostile(s, hostile):
    queue_answer(s, hostile)
    start = arm(s)
    click(s, by_id("open-button"))
    command_sent(s)
    s.execute("window.close()")
    question = wait_until(lambda: marks(s).get("question"), LONG, "the unsaved-changes question")
    check(question["title"] == "Unsaved changes", "closing while a hostile file opens asks about the unsaved documents")
    check(question["tabs"] == start["tabs"] and not question["error"],
          f"the question came before the hostile file's open answered ({question}, before {start})")
    # Declining may show the unsaved document's tab: the open's answer is a new tab or an error.
    decline_close(s, question)

    def answered():
        now = probe_state(s)
        return now if now["tabs"] != start["tabs"] or now["error"] else None

    done = wait_until(answered, LONG, "the hostile file's open to answer")
    check_drew(start, done, "the hostile file opened")
    # Either it is repaired and shown in a tab of its own, or a clear error says why not.
    check(done["tabs"] == start["tabs"] + 1 or done["error"],
          f"the hostile file opened in a tab of its own or failed with an error ({done})")
    check(s.title() == "Velmora", "the window stays after the hostile file's open")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="long-work-") as h:
        work = os.path.join(h.tmp, "work")
        os.makedirs(work)
        small = pdf_fixture.write_simple_pdf(os.path.join(work, "five.pdf"), 5)
        large = os.path.join(work, "large.pdf")
        subprocess.run([args.large_pdf_tool, large], check=True, timeout=120)
        s = h.session()
        wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
        s.execute(PROBE)
        print("open a large document", flush=True)
        test_open_large(s, small, large)
        print("edit it", flush=True)
        test_edit_large(s)
        print("save it", flush=True)
        test_save_large(s)
        print("open a hostile file", flush=True)
        test_open_hostile(s, pdf_fixture.write_unindexed_pdf(os.path.join(work, "hostile.pdf"), HOSTILE_OBJECTS))


def main():
    return editor_main(OVERALL_LIMIT, run, options=("--large-pdf-tool",))


if __name__ == "__main__":
    sys.exit(main())
