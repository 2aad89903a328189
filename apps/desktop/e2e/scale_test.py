#!/usr/bin/env python3
"""End-to-end tests of the editor at scale: the real program with its embedded
front end, driven as a user drives it.

On the 2,000-page benchmark document: open the pages panel, rotate page 1,000
and undo, scroll from the first page to the last with End, click the
thumbnail of page 1,500 to go there; the log gets the time until each shows,
the longest stretch the page's main thread was blocked and the frame rate
meanwhile, and the stretches and the panel's time are checked against their
aims. Then: two long documents in two tabs with the
panel open, switched back and forth, each always showing its own page 1; the
web page process killed under a window with an unsaved edit, which comes back
with its tabs, the unsaved mark and the edit; the top bar at 760 px and in
German at 1,100 px, where every control can be reached and clicked.

    scale_test.py --binary PATH/velmora --large-pdf-tool PATH --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page.
"""

import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import KEY_END, KEY_HOME, E2EError, Harness, process_parents, wait_until
from page_steps import (editor_main, C_LOCALE, by_id, canvas_probe, page_canvas, shown, text_of, thumb_canvas, wait_text)
from editor_test import start_editor
from pages_test import after_frames, queue_answer
from shell_test import check, passed

OVERALL_LIMIT = 240  # seconds
LARGE_PAGES = 2000
PANEL_ROW_HEIGHT = 110  # the pages panel's rows, in layout pixels
# The aims: no stretch of the page's main thread longer than this while a step
# shows and settles, and the pages panel shown within PANEL_AIM_MS. Time the
# main thread spent waiting for a processor (a loaded machine) is not the
# editor's and is allowed on top.
STALL_AIM_MS = 100
PANEL_AIM_MS = 500

# -- watching the page's main thread ----------------------------------------------

# Starts a watch: every display frame notes the gap since the one before (the
# main thread was blocked that long) and whether what is awaited shows yet. A
# long-task observer adds its entries where the web view has one.
START_WATCH = """
const [kind, index, text] = arguments;
const w = window.__scaleWatch = window.__scaleWatch || {generation: 0};
if (w.longTaskSupported === undefined) {
  w.longTaskSupported = typeof PerformanceObserver !== 'undefined'
    && (PerformanceObserver.supportedEntryTypes || []).includes('longtask');
  if (w.longTaskSupported) {
    new PerformanceObserver((list) => { for (const e of list.getEntries()) w.longTasks.push(e.duration); })
      .observe({type: 'longtask'});
  }
}
// A canvas not drawn yet has the default size of 300 by 150.
const canvasOf = (css) => {
  const c = document.querySelector(css);
  return c && c.width > 0 && !(c.width === 300 && c.height === 150) ? c : null;
};
const shows = () => {
  const thumb = canvasOf(`[data-testid="thumb-canvas"][data-page-index="${index}"]`);
  switch (kind) {
    case 'thumb': return thumb !== null;
    case 'landscape': return thumb !== null && thumb.width > thumb.height;
    case 'portrait': return thumb !== null && thumb.width < thumb.height;
    case 'page': {
      const indicator = document.querySelector('[data-testid="page-indicator"]');
      return canvasOf(`[data-testid="page-canvas"][data-page-index="${index}"]`) !== null
        && indicator !== null && indicator.textContent.trim() === text;
    }
  }
  return false;
};
const generation = ++w.generation;
Object.assign(w, {start: performance.now(), maxGap: 0, maxGapAfter: 0, frames: 0, shownAt: null, longTasks: []});
w.lastTick = w.start;
w.lastFrame = w.start;
// A timer every 10 ms: a longer gap is a stretch the main thread was blocked,
// until what is awaited shows and in the settling time after it (when the
// lists that follow an edit load).
const tick = () => {
  if (w.generation !== generation) return;
  const now = performance.now();
  const gap = now - w.lastTick - TICK;
  if (w.shownAt === null) w.maxGap = Math.max(w.maxGap, gap);
  else w.maxGapAfter = Math.max(w.maxGapAfter, gap);
  w.lastTick = now;
  if (w.shownAt === null && shows()) w.shownAt = now;
  if (w.shownAt === null || now - w.shownAt < SETTLE) setTimeout(tick, TICK);
  else w.settled = true;
};
const SETTLE = 1500;
const TICK = 10;
setTimeout(tick, TICK);
const frame = () => {
  if (w.generation !== generation || w.shownAt !== null) return;
  w.frames++;
  w.lastFrame = performance.now();
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""

READ_WATCH = """
const w = window.__scaleWatch;
if (!w || w.shownAt === null || !w.settled) return null;
const span = w.shownAt - w.start;
return {elapsed: span, maxGap: Math.max(0, w.maxGap), maxGapAfter: Math.max(0, w.maxGapAfter),
        fps: span > 0 ? w.frames * 1000 / span : 0,
        longTasks: w.longTaskSupported ? w.longTasks.length : null,
        longestTask: w.longTasks.length ? Math.max(...w.longTasks) : 0};
"""


def main_thread_times(pid):
    """The milliseconds the page's main thread has run and has waited for a
    processor: a stretch under load is mostly the latter."""
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            ran, waited = f.read().split()[:2]
        return int(ran) / 1e6, int(waited) / 1e6
    except (OSError, ValueError, TypeError):
        return None


def measured(s, label, kind, index, action, text=None, timeout=30, page_pid=None):
    """Starts a watch, runs action (a user's click or key) and waits until
    what it awaits shows and has settled; prints the figures and answers them."""
    s.execute(START_WATCH, kind, index, text)
    before = main_thread_times(page_pid)
    action()
    figures = wait_until(lambda: s.execute(READ_WATCH), timeout, f"{label} to show")
    after = main_thread_times(page_pid)
    figures["waited"] = None if before is None or after is None else after[1] - before[1]
    tasks = ("no long-task observer in this web view" if figures["longTasks"] is None
             else f"{figures['longTasks']} long tasks, longest {figures['longestTask']:.0f} ms")
    cpu = ("" if before is None or after is None else
           f"; main thread ran {after[0] - before[0]:.0f} ms and waited {after[1] - before[1]:.0f} ms for a processor")
    print(f"  timing: {label}: shown after {figures['elapsed']:.0f} ms; longest main-thread stretch "
          f"{figures['maxGap']:.0f} ms until then, {figures['maxGapAfter']:.0f} ms in the 1.5 s after; "
          f"{figures['fps']:.0f} frames/s until then; {tasks}{cpu}; load {os.getloadavg()[0]:.1f}", flush=True)
    return figures


def built_counts(s):
    return s.execute("return [document.querySelectorAll('.page[data-page-index]').length,"
                     " document.querySelectorAll('[data-testid=\"page-row\"]').length];")


# -- steps ---------------------------------------------------------------------------


def open_more_menu_for(s, css, what):
    """Opens the "More" menu until it shows css. The bar fits its controls
    again whenever the document changes (after a save, say), and a click on
    "More" while it does may find the menu closed again: it is tried anew."""
    for attempt in range(3):
        close_menus(s)
        after_frames(s)
        s.click(by_id("more-button"))
        try:
            wait_until(lambda: shown(s, css), 5 if attempt == 2 else 2, what)
            return
        except E2EError:
            if attempt == 2:
                raise


def top_bar_click(s, testid):
    """Clicks a control of the top bar, through the "More" menu when the bar
    has moved it there."""
    after_frames(s)
    if not shown(s, by_id(testid)) and shown(s, by_id("more-button")):
        open_more_menu_for(s, by_id(testid), f"{testid} in the More menu")
    s.click(by_id(testid))


def open_document(s, path, pages):
    queue_answer(s, path)
    top_bar_click(s, "open-button")
    wait_text(s, by_id("page-indicator"), f"Page 1 of {pages}", timeout=30)


def scroll_panel_to(s, index):
    """Scrolls the pages panel's list so that the row of `index` is in view."""
    s.execute("const list = document.querySelector('[data-testid=\"pages-panel\"] .rows');"
              "list.scrollTop = arguments[0];", max(0, index * PANEL_ROW_HEIGHT - 100))
    wait_until(lambda: shown(s, f'[data-testid="page-row"][data-page-index="{index}"]'), 5,
               f"the row of page {index + 1}")


def test_large_document(h, s, large):
    open_document(s, large, LARGE_PAGES)
    pages = web_processes(h)
    page_pid = pages[0] if len(pages) == 1 else None
    after_frames(s)
    panel = measured(s, "pages panel on 2,000 pages", "thumb", 0, lambda: s.click('[data-command="pages"]'),
                     page_pid=page_pid)
    pages, rows = built_counts(s)
    check(rows < 30 and pages < 10,
          f"only what is seen is built: {rows} panel rows and {pages} pages of {LARGE_PAGES}")

    scroll_panel_to(s, 999)
    rotate_button = '[data-testid="page-row"][data-page-index="999"] [data-action="rotateRight"]'
    rotate = measured(s, "rotate page 1,000", "landscape", 999, lambda: s.click(rotate_button), page_pid=page_pid)
    passed("rotating page 1,000 shows its thumbnail turned")
    wait_until(lambda: s.execute("const b = document.querySelector(arguments[0]); return b && !b.disabled;",
                                 rotate_button), 10, "the editor to take input again")
    undo = measured(s, "undo the rotation", "portrait", 999, lambda: top_bar_click(s, "undo-button"),
                    page_pid=page_pid)
    passed("undo shows page 1,000 upright again")

    mode_left = "return document.querySelector('[data-testid=\"mode-switch\"]').getBoundingClientRect().left;"
    left_at_start = s.execute(mode_left)
    s.click(by_id("document-view"))
    end = measured(s, "End from page 1 to page 2,000", "page", LARGE_PAGES - 1,
                   lambda: s.press_keys([KEY_END]), text=f"Page {LARGE_PAGES} of {LARGE_PAGES}", page_pid=page_pid)
    pages, rows = built_counts(s)
    check(pages < 10, f"at the end, {pages} pages of {LARGE_PAGES} are built")
    check(shown(s, page_canvas(LARGE_PAGES - 1)), "the last page is drawn")
    check(s.execute(mode_left) == left_at_start,
          f"the mode switch stays put as the page counter grows ({left_at_start} px)")

    # A plain click on a thumbnail far from the page shown brings its page into view.
    scroll_panel_to(s, 1499)
    s.click('[data-testid="page-row"][data-page-index="1499"] [data-testid="page-thumb"]')
    wait_text(s, by_id("page-indicator"), f"Page 1500 of {LARGE_PAGES}")
    wait_until(lambda: shown(s, page_canvas(1499)), 10, "page 1,500 to be drawn")
    passed("clicking the thumbnail of page 1,500 shows page 1,500")

    figures = [panel, rotate, undo, end]
    check(all(f["elapsed"] < 10_000 for f in figures), "each step shows within 10 s")
    check_aims(panel, [("pages panel", panel), ("rotate", rotate), ("undo", undo), ("End", end)])
    return figures


def check_aims(panel, steps):
    """The stall and panel aims, with the time the main thread waited for a
    processor allowed on top; without that figure (the page's process is not
    known) the aims are only printed."""
    if any(figures["waited"] is None for _, figures in steps):
        print("  note: the page's main thread is not known; the aims are not checked", flush=True)
        return
    for name, figures in steps:
        allowed = STALL_AIM_MS + figures["waited"]
        longest = max(figures["maxGap"], figures["maxGapAfter"])
        check(longest <= allowed, f"{name}: longest main-thread stretch {longest:.0f} ms, within the aim of "
                                  f"{STALL_AIM_MS} ms (+{figures['waited']:.0f} ms waiting for a processor)")
    allowed = PANEL_AIM_MS + panel["waited"]
    check(panel["elapsed"] <= allowed, f"the pages panel shows after {panel['elapsed']:.0f} ms, within the aim of "
                                       f"{PANEL_AIM_MS} ms (+{panel['waited']:.0f} ms waiting for a processor)")


def page_one_kind(s, css):
    """Which document page 1's canvas shows: "large" (text all over the
    page), "simple" (text only in the fixture's box) or None (no pixels yet)."""
    p = canvas_probe(s, css, pdf_fixture.TEXT_BOX, dark=720)
    if p is None or p["inside"] + p["outside"] == 0:
        return None
    if p["outside"] > 200:
        return "large"
    return "simple" if p["outside"] < 20 and p["inside"] > 0 else "unclear"


def test_two_tabs(s, simple):
    # Both documents at their first page, the panel at its first row.
    s.click(by_id("document-view"))
    s.press_keys([KEY_HOME])
    wait_text(s, by_id("page-indicator"), f"Page 1 of {LARGE_PAGES}")
    s.execute("document.querySelector('[data-testid=\"pages-panel\"] .rows').scrollTop = 0;")
    open_document(s, simple, LARGE_PAGES)
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"tab\"]').length") == 2, 5,
               "two tabs")
    check(shown(s, by_id("pages-panel")), "the pages panel stays open for the second document")
    expected = {0: "large", 1: "simple"}
    for round_trip in range(5):
        for tab in (0, 1):
            s.click(f'[data-testid="tab"]:nth-of-type({tab + 1}) [role="tab"]')
            seen = set()

            def settled():
                # What shows once the window has taken the click.
                if not shown(s, f'[data-testid="tab"]:nth-of-type({tab + 1}) [aria-selected="true"]'):
                    return False
                for css in (page_canvas(0), thumb_canvas(0)):
                    seen.add(page_one_kind(s, css))
                return (page_one_kind(s, page_canvas(0)) == expected[tab]
                        and page_one_kind(s, thumb_canvas(0)) == expected[tab])

            wait_until(settled, 15, f"page 1 of tab {tab + 1} to show", interval=0.02)
            wrong = seen - {None, expected[tab]}
            check(not wrong, f"switch {round_trip * 2 + tab + 1}: page 1 and its thumbnail show only their own "
                             f"document ({expected[tab]}; also seen {sorted(map(str, wrong)) or 'nothing else'})")


def descendants(pid):
    children = {}
    for child, parent in process_parents().items():
        children.setdefault(parent, []).append(child)
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_processes(h):
    found = []
    for pid in h.program_pids():
        for child in descendants(pid):
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                pass
    return found


def tab_states(s):
    """Each tab in order: its name, whether it shows the unsaved mark, whether it is the active one."""
    return s.execute("return [...document.querySelectorAll('[data-testid=\"tab\"]')]"
                     ".map(t => [t.textContent.trim(), t.querySelector('.dot') !== null,"
                     " t.querySelector('[aria-selected=\"true\"]') !== null]);")


def click_tab(s, name):
    names = s.execute("return [...document.querySelectorAll('[data-testid=\"tab\"]')].map(t => t.textContent.trim());")
    s.click(f'[data-testid="tab"]:nth-of-type({names.index(name) + 1}) [role="tab"]')


def turned(s, index):
    """Whether the page's canvas is drawn (not at the default 300 by 150) and landscape."""
    return s.execute("const c = document.querySelector(arguments[0]);"
                     "return !!c && c.width > c.height && !(c.width === 300 && c.height === 150);",
                     page_canvas(index))


def tab_unsaved(s, name):
    return [name, True] in [state[:2] for state in tab_states(s)]


def test_page_reload_restores(s, large, edited):
    """A page loaded anew over a session that holds documents: the same start
    the shell gives the page after its process died."""
    open_document(s, edited, 3)
    wait_until(lambda: shown(s, '[data-testid="page-row"][data-page-index="0"]'), 10, "the pages panel")
    rotate_first = '[data-testid="page-row"][data-page-index="0"] [data-action="rotateRight"]'
    enabled = "const b = document.querySelector(arguments[0]); return !!b && !b.disabled;"
    wait_until(lambda: s.execute(enabled, rotate_first), 10, "the editor to take input")
    s.click(rotate_first)
    wait_until(lambda: turned(s, 0) and tab_unsaved(s, os.path.basename(edited)), 10, "page 1 to turn")
    # The first tab is edited last, so the session's list (by handle) has it last.
    click_tab(s, os.path.basename(large))
    wait_until(lambda: s.execute(enabled, rotate_first), 10, "the first tab to take input")
    s.click(rotate_first)
    wait_until(lambda: turned(s, 0), 10, "page 1 of the first tab to turn")
    click_tab(s, os.path.basename(edited))
    wait_until(lambda: turned(s, 0), 10, "the edited tab to show again")
    before = tab_states(s)
    name = os.path.basename(edited)
    check([name, True, True] in before, f"the edited tab shows its unsaved mark and is active ({before})")

    s.call("POST", "/refresh", {})
    wait_until(lambda: shown(s, by_id("toast")) and len(tab_states(s)) == len(before), 20,
               "the page to come back with its tabs")
    passed(f"the window says what happened: {text_of(s, by_id('toast'))!r}")
    after = tab_states(s)
    check(after == before, f"every tab is back in its place with its unsaved mark, the same one active ({after})")
    click_tab(s, name)
    wait_until(lambda: turned(s, 0), 10, "the edited page 1")
    passed("the edit is there: page 1 is still turned")
    check("Unsaved" in (text_of(s, by_id("path-bar")) or ""), "the path bar says the document is unsaved")


def test_page_process_dies(h, s):
    """Kills the page's process. The driver ends its session with the page
    it was driving, so what shows next is seen from outside: the program goes
    on and loads its page in a new process (which restores the tabs as a
    reloaded page does, above)."""
    victims = web_processes(h)
    check(len(victims) >= 1, f"the window has a web page process ({victims})")
    programs = h.program_pids()
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: set(web_processes(h)) - set(victims), 20, "a new web page process")
    check(h.program_pids() == programs, "the program goes on after its page process died")
    passed(f"the page is loaded again in a new process ({web_processes(h)})")
    # The driver has let go of the program with its session: end it here.
    for pid in programs:
        os.kill(pid, signal.SIGTERM)
    wait_until(lambda: not h.program_pids(), 10, "the program to end")


TOP_BAR_CONTROLS = ["open-button", "recent-button", "save-button", "undo-button", "redo-button", "zoom-in",
                    "zoom-out", "zoom-level", "home-button"]


def reachable(s, css):
    """Whether the element lies wholly within the window."""
    return s.execute("const e = document.querySelector(arguments[0]); if (!e) return false;"
                     "const r = e.getBoundingClientRect();"
                     "return r.width > 0 && r.left >= 0 && r.right <= window.innerWidth + 0.5"
                     " && r.top >= 0 && r.bottom <= window.innerHeight;", css)


def close_menus(s):
    s.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
              "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));")


def check_top_bar(s, where):
    s.call("POST", "/window/rect", {"width": where[1], "height": 800})
    wait_until(lambda: abs(s.execute("return window.innerWidth;") - where[1]) <= 2, 10,
               f"the window to be {where[1]} px wide")
    after_frames(s)
    after_frames(s)
    clicked = []
    for testid in TOP_BAR_CONTROLS:
        css = by_id(testid)
        if not shown(s, css) or not reachable(s, css):
            close_menus(s)
            check(reachable(s, by_id("more-button")), f"{where[0]}: the More button is within the window")
            open_more_menu_for(s, css, f"{testid} in the More menu")
        check(reachable(s, css), f"{where[0]}: {testid} is within the window")
        if not s.execute("return document.querySelector(arguments[0]).disabled;", css):
            if testid == "open-button":
                queue_answer(s, None)
            s.click(css)
            if testid == "home-button":  # and back to the document
                after_frames(s)
                top_bar_click(s, testid)
        clicked.append(testid)
        close_menus(s)
    for css in ['[data-testid="mode-switch"] [data-mode="read"]', '[data-testid="mode-switch"] [data-mode="edit"]',
                'button[aria-haspopup="menu"][aria-label]:not([data-testid])']:
        check(reachable(s, css), f"{where[0]}: {css} is within the window")
        s.click(css)
        close_menus(s)
    passed(f"{where[0]}: every control of the top bar was reached and clicked ({', '.join(clicked)})")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="scale-") as h:
        large = os.path.join(h.tmp, "large.pdf")
        subprocess.run([args.large_pdf_tool, large, str(LARGE_PAGES)], check=True, timeout=60)
        simple = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "simple.pdf"), LARGE_PAGES)
        s = start_editor(h)
        s.call("POST", "/window/rect", {"width": 1100, "height": 800})
        test_large_document(h, s, large)
        test_two_tabs(s, simple)

        test_page_reload_restores(s, large, pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "edited.pdf"), 3))

        check_top_bar(s, ("760 px", 760))
        s.click('button[aria-haspopup="menu"][aria-label="Language"]')
        s.click('[role="menuitemradio"][lang="de"]')
        wait_until(lambda: shown(s, 'button[aria-label="Sprache"]'), 5, "the German interface")
        check_top_bar(s, ("German at 1,100 px", 1100))
        test_page_process_dies(h, s)


def main():
    return editor_main(OVERALL_LIMIT, run, options=("--large-pdf-tool",))


if __name__ == "__main__":
    sys.exit(main())
