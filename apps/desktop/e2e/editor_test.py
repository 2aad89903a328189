#!/usr/bin/env python3
"""End-to-end tests of the editor: the real program with its embedded front
end, driven as a user drives it: opening, viewing, zooming and paging
documents, protected files, the interface languages, closing the window.

    editor_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure, 77 when Xvfb or
WebKitWebDriver is missing or the program embeds the placeholder page. A
screenshot of the editor with a document open is saved in FOLDER.
"""

import glob
import json
import os
import stat
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import KEY_END, KEY_HOME, KEY_PAGE_DOWN, E2EError, Harness, wait_until
from page_steps import editor_main, C_LOCALE, by_id, canvas_probe, page_canvas, shown, text_of, wait_text
from shell_test import check, passed, test_close_round_trip, window_gone

OVERALL_LIMIT = 150  # seconds: it starts the program several times
TABLES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontend", "src", "lib", "i18n",
                          "tables")
POINT_PX = 96 / 72  # layout pixels per point at 100 %
USER_PASSWORD = "velmora-user"


def working_copies(h):
    folder = os.path.join(h.env["XDG_RUNTIME_DIR"], "velmora")
    return sorted(glob.glob(os.path.join(folder, "velmora-working-*.pdf")))


def end_by_closing_window(h, s):
    """The window's close control (the driver's "close window"); waits for
    the program to end and the driver to be free for the next session."""
    try:
        s.close_window()
    except E2EError:
        pass  # the program may end before the driver answers
    wait_until(lambda: window_gone(s), 10, "the window to close")
    wait_until(lambda: not h.program_pids(), 10, "the program to end")
    s.delete()


def start_editor(h):
    s = h.session()
    wait_until(lambda: shown(s, by_id("top-bar")), 10, "the editor to start")
    return s


def program_environment(h):
    (pid,) = h.program_pids()
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}


# -- page pixels -----------------------------------------------------------------

def page_pixels(s, index, want_width):
    """Waits for the page's canvas to hold a rendering want_width pixels wide
    with text in the text box; answers the probe."""
    def probe():
        p = canvas_probe(s, page_canvas(index), pdf_fixture.TEXT_BOX)
        return p if p and p["width"] == want_width and p["inside"] > 0 else None
    return wait_until(probe, 30, f"page {index + 1} to render {want_width} pixels wide")


def check_page_rendering(s, index, zoom):
    width = round(pdf_fixture.PAGE_WIDTH * POINT_PX * zoom)
    height = round(pdf_fixture.PAGE_HEIGHT * POINT_PX * zoom)
    p = page_pixels(s, index, width)
    check(abs(p["height"] - height) <= 1 and abs(p["cssWidth"] - width) <= 1 and abs(p["cssHeight"] - height) <= 1,
          f"page {index + 1} is drawn page-sized at {round(zoom * 100)}% ({p['width']}x{p['height']} pixels)")
    check(p["inside"] > 50 and p["outside"] == 0,
          f"page {index + 1} shows dark pixels where its text is and white paper elsewhere "
          f"({p['inside']} text pixels)")


# -- the editor -------------------------------------------------------------------


def test_start(s):
    check(s.title() == "Velmora", "the window is titled Velmora")
    check(shown(s, by_id("home-screen")) and not shown(s, by_id("document-view")),
          "the editor starts on the home screen")


def open_with_picker(s, path, button="open-button"):
    """Picks `path` in the open dialog (answered under automation) after a
    click on the Open button."""
    check(s.invoke("plugin:automation|queue_dialog_answer", {"answer": path}) == {"ok": None},
          f"the open dialog will pick {os.path.basename(path)}")
    s.click(by_id(button))


def test_open_document(s, path, out_dir):
    open_with_picker(s, path)
    wait_text(s, by_id("page-indicator"), "Page 1 of 3")
    passed("opening a 3-page document shows Page 1 of 3")
    check(text_of(s, by_id("zoom-level")) == "100%", "the document opens at 100%")
    check(not shown(s, by_id("home-screen")) and not shown(s, by_id("error-banner")),
          "the home screen gives way to the document, with no error")
    check_page_rendering(s, 0, 1.0)
    shot = os.path.join(out_dir, "velmora-editor.png")
    s.screenshot(shot)
    check(os.path.getsize(shot) > 0, f"screenshot saved to {shot}")


def zoom_levels(s, button):
    """Clicks a zoom button until it is disabled; answers the levels shown."""
    levels = []
    for _ in range(30):
        if s.execute("return document.querySelector(arguments[0]).disabled;", by_id(button)):
            return levels
        before = text_of(s, by_id("zoom-level"))
        s.click(by_id(button))
        wait_until(lambda: text_of(s, by_id("zoom-level")) != before, 5, f"{button} to change the zoom")
        levels.append(int(text_of(s, by_id("zoom-level")).rstrip("%")))
    raise E2EError(f"{button} never became disabled (levels {levels})")


def page_box_width(s, index):
    return s.execute("return document.querySelector(`.page[data-page-index=\"${arguments[0]}\"]`)"
                     ".getBoundingClientRect().width;", index)


def test_zoom(s):
    ups = zoom_levels(s, "zoom-in")
    check(ups[0] == 125 and ups[-1] == 400 and ups == sorted(set(ups)),
          f"zooming in steps up to 400% ({', '.join(map(str, ups))})")
    check(abs(page_box_width(s, 0) - pdf_fixture.PAGE_WIDTH * POINT_PX * 4) <= 1, "the page is laid out at 400%")
    downs = zoom_levels(s, "zoom-out")
    check(downs[-1] == 25 and downs == sorted(set(downs), reverse=True),
          f"zooming out steps down to 25% ({', '.join(map(str, downs))})")
    check_page_rendering(s, 0, 0.25)
    s.click(by_id("zoom-level"))
    wait_text(s, by_id("zoom-level"), "100%")
    passed("the zoom level resets to 100%")
    check_page_rendering(s, 0, 1.0)


def scroll_top(s):
    return s.execute("return document.querySelector(arguments[0]).scrollTop;", by_id("document-view"))


def settled_scroll(s):
    """Waits for the view's (smooth) scrolling to stop; answers where it stopped."""
    last = [None]

    def still():
        now = scroll_top(s)
        same, last[0] = now == last[0], now
        return same

    wait_until(still, 5, "the view to stop scrolling", interval=0.2)
    return last[0]


def press_until_page(s, key, expected, presses=4):
    """Presses key until the page indicator reads expected; each press gets
    to scroll the view to its end before the next."""
    for _ in range(presses):
        before = settled_scroll(s)
        s.press_keys([key])
        wait_until(lambda: scroll_top(s) != before, 5, f"{key!r} to scroll the view from {before}")
        settled_scroll(s)
        try:
            wait_text(s, by_id("page-indicator"), expected, timeout=1)
            return
        except E2EError:
            pass
    raise E2EError(f"{presses} presses did not bring {expected!r} (reads {text_of(s, by_id('page-indicator'))!r})")


def test_keyboard_paging(s):
    # Keys scroll what the user last clicked in: the page.
    s.click(by_id("document-view"))
    press_until_page(s, KEY_PAGE_DOWN, "Page 2 of 3")
    passed("PageDown moves on to Page 2 of 3")
    check_page_rendering(s, 1, 1.0)
    press_until_page(s, KEY_END, "Page 3 of 3", presses=1)
    passed("End moves to the last page")
    # The page clicked in has meanwhile dropped its canvas (it left the band
    # of pages kept drawn) and drawn it anew: the keys must still scroll.
    press_until_page(s, KEY_HOME, "Page 1 of 3", presses=1)
    passed("Home moves back to the first page")
    press_until_page(s, KEY_END, "Page 3 of 3", presses=1)
    passed("the keys keep scrolling after the clicked page was drawn anew")


def dialog_state(s):
    return s.execute(
        "const d = document.querySelector('[data-testid=\"dialog\"]');"
        "if (!d) return null;"
        "const input = d.querySelector('[data-testid=\"dialog-input\"]');"
        "return {kind: d.dataset.kind, title: d.querySelector('[data-testid=\"dialog-title\"]').textContent.trim(),"
        " message: d.querySelector('[data-testid=\"dialog-message\"]').textContent.trim(),"
        " masked: input ? input.type === 'password' : null, value: input ? input.value : null};")


def test_password(s, path):
    name = os.path.basename(path)
    showing = text_of(s, by_id("page-indicator"))
    open_with_picker(s, path)
    first = wait_until(lambda: dialog_state(s), 10, "the password question")
    check(first["kind"] == "prompt" and first["title"] == "Password required" and first["masked"] and
          first["message"] == f'"{name}" is password-protected. Enter its password to open it:',
          "a protected document asks for its password in a masked field")

    s.send_keys(by_id("dialog-input"), "not-the-password")
    s.click(by_id("dialog-confirm"))
    again = wait_until(lambda: (d := dialog_state(s)) and d["message"] != first["message"] and d, 10,
                       "the question to be asked again")
    check(again["message"] == f'That password didn\'t open "{name}". Try again:' and again["value"] == "",
          "a wrong password asks again, with the field emptied")
    check(text_of(s, by_id("page-indicator")) == showing, "the open document stays shown meanwhile")

    s.send_keys(by_id("dialog-input"), USER_PASSWORD)
    s.click(by_id("dialog-confirm"))
    wait_text(s, by_id("page-indicator"), "Page 1 of 2")
    check(dialog_state(s) is None and not shown(s, by_id("error-banner")),
          "the right password opens the document")
    check(s.execute("return document.querySelectorAll('[data-testid=\"tab\"]').length;") == 2,
          "the protected document opens in a second tab")
    check_page_rendering(s, 0, 1.0)


def test_working_copies_while_open(h, count):
    copies = working_copies(h)
    check(len(copies) == count, f"{count} open documents have {count} working copies in the program's private folder")
    modes = {oct(stat.S_IMODE(os.stat(p).st_mode)) for p in copies}
    check(modes == {"0o600"}, f"working copies are readable by their owner alone ({', '.join(sorted(modes))})")


def test_close_without_changes(h, s):
    check(not shown(s, by_id("tab", " .dot")) and not shown(s, by_id("save-button", ":enabled")),
          "no document has unsaved changes")
    end_by_closing_window(h, s)
    passed("closing the window without unsaved changes ends the program without a question")
    check(working_copies(h) == [], "no working copy is left once the window has closed")


# -- the desktop application --------------------------------------------------------

TILE_FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(async r => {
  const body = new Uint8Array(await r.arrayBuffer());
  const width = Number(r.headers.get('X-Tile-Width')), height = Number(r.headers.get('X-Tile-Height'));
  const rows = [];  // per row of pixels: does it hold a dark one?
  if (r.status === 200 && body.length === width * height * 4) {
    for (let y = 0; y < height; y++) {
      let dark = false;
      for (let x = 0; x < width && !dark; x++) {
        const i = (y * width + x) * 4;
        dark = body[i] + body[i + 1] + body[i + 2] < 384;
      }
      rows.push(dark);
    }
  }
  done({status: r.status, width: r.headers.get('X-Tile-Width'), height: r.headers.get('X-Tile-Height'),
        bytes: body.length, rows, text: r.status === 200 ? '' : new TextDecoder().decode(body)});
}, e => done({error: String(e)}));
"""


def test_commands_and_tiles(h, s, path):
    answer = s.invoke("open_document", {"path": path, "password": None})
    doc = answer.get("ok") or {}
    check(doc.get("page_count") == 3 and doc.get("file_path") == path and doc.get("is_dirty") is False and
          doc.get("page_sizes") == [{"width": 612.0, "height": 792.0}] * 3,
          "open_document invoked by the page answers the document's pages")
    handle = doc["handle"]
    tile = s.execute_async(TILE_FETCH, f"tile://localhost/{handle}/0/300")
    height = round(300 * pdf_fixture.PAGE_HEIGHT / pdf_fixture.PAGE_WIDTH)
    check(tile.get("status") == 200 and tile.get("width") == "300" and tile.get("height") == str(height) and
          tile.get("bytes") == 300 * height * 4,
          f"a tile answers its size in X-Tile-Width/X-Tile-Height and w*h*4 bytes (300x{height})")
    dark_rows = [y for y, dark in enumerate(tile["rows"]) if dark]
    left, bottom, right, top = pdf_fixture.TEXT_BOX
    scale = 300 / pdf_fixture.PAGE_WIDTH
    check(dark_rows and min(dark_rows) >= (792 - top) * scale - 1 and max(dark_rows) <= (792 - bottom) * scale + 1,
          "the tile's dark pixels lie where the page's text is")
    missing = s.execute_async(TILE_FETCH, f"tile://localhost/{handle}/3/300")
    check(missing.get("status") == 404 and missing.get("text") == "page index 3 out of range (document has 3 pages)",
          "a tile past the last page answers 404 with the engine's text")
    check(len(working_copies(h)) == 1, "the open document has its working copy")
    # The page's own close handling is replaced here, so the program must
    # close the document itself as it ends.
    test_close_round_trip(h, s)
    s.delete()
    check(working_copies(h) == [], "the program closes every document as it ends: no working copy is left")


# -- interface languages --------------------------------------------------------------


def load_tables():
    tables = {"en": {}}
    for file in sorted(glob.glob(os.path.join(TABLES_DIR, "*.json"))):
        with open(file, encoding="utf-8") as f:
            tables[os.path.splitext(os.path.basename(file))[0]] = json.load(f)
    if len(tables) < 2:
        raise E2EError(f"no translation tables in {TABLES_DIR}")
    return tables


def interface_texts(s):
    return s.execute(
        "const q = (css) => document.querySelector(css);"
        "return {lang: document.documentElement.lang,"
        " homeOpen: q('[data-testid=\"home-open-button\"]')?.textContent.trim(),"
        " home: q('[data-testid=\"home-screen\"]')?.textContent,"
        " openLabel: q('[data-testid=\"open-button\"]')?.getAttribute('aria-label'),"
        " languageLabel: q('button[aria-haspopup=\"menu\"]')?.getAttribute('aria-label')};")


def shows_language(s, code, table):
    """True when the home screen and top bar read as `code`'s table says."""
    t = lambda text: table.get(text) or text  # a missing entry shows the English text
    texts = interface_texts(s)
    return (texts["lang"] == code and texts["homeOpen"] == t("Open PDF…") and
            texts["openLabel"] == t("Open PDF…") and texts["languageLabel"] == t("Language") and
            all(t(text) in (texts["home"] or "") for text in
                ("Open a PDF to get started.", "Start with a tool", "All tools")))


def choose_language(s, code):
    s.click('button[aria-haspopup="menu"]')
    s.click(f'[role="menuitemradio"][lang="{code}"]')


def test_language_menu(s, tables):
    s.click('button[aria-haspopup="menu"]')
    offered = s.execute("return [...document.querySelectorAll('[role=\"menuitemradio\"]')].map(e => e.lang);")
    s.click('button[aria-haspopup="menu"]')  # closes it again
    check(sorted(offered) == sorted(tables), f"the language menu offers the {len(tables)} interface languages")
    # Ends on a language other than English, for the restart that follows.
    order = [code for code in offered if code != "en"] + ["en", next(c for c in offered if c != "en")]
    for code in order:
        choose_language(s, code)
        wait_until(lambda: shows_language(s, code, tables[code]), 3, f"the interface to switch to {code}")
    passed(f"choosing each language switches the interface at once ({', '.join(order)})")
    return order[-1]


def test_language_kept(s, code, tables):
    wait_until(lambda: shows_language(s, code, tables[code]), 5, f"the interface to start in {code}")
    passed(f"the chosen language ({code}) survives a restart")


def test_language_from_environment(h, tables):
    s = start_editor(h)
    env = program_environment(h)
    check(env.get("LANGUAGE") == "de" and env.get("LANG") == "C.UTF-8" and env.get("TMPDIR") == h.program_tmp,
          "the program runs with the environment given to the harness")
    languages = s.execute("return navigator.languages;")
    check(languages and languages[0].split("-")[0] == "de", f"LANGUAGE=de reaches the page ({languages})")
    wait_until(lambda: shows_language(s, "de", tables["de"]), 5, "the interface to start in German")
    passed("a fresh start with LANGUAGE=de shows the interface in German")
    end_by_closing_window(h, s)


# -- the run ----------------------------------------------------------------------


def run(args):
    tables = load_tables()
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="editor-") as h:
        three = pdf_fixture.write_simple_pdf(os.path.join(h.tmp, "three pages.pdf"), 3)
        protected = pdf_fixture.write_protected_pdf(os.path.join(h.tmp, "protected.pdf"), 2, USER_PASSWORD,
                                                    "velmora-owner")

        print("start and languages", flush=True)
        s = start_editor(h)
        test_start(s)
        chosen = test_language_menu(s, tables)
        end_by_closing_window(h, s)

        print("restart, documents", flush=True)
        s = start_editor(h)
        test_language_kept(s, chosen, tables)
        choose_language(s, "en")
        test_open_document(s, three, args.out)
        print("zoom", flush=True)
        test_zoom(s)
        print("keyboard", flush=True)
        test_keyboard_paging(s)
        print("password", flush=True)
        test_password(s, protected)
        test_working_copies_while_open(h, 2)
        print("close", flush=True)
        test_close_without_changes(h, s)

        print("commands and tiles", flush=True)
        s = start_editor(h)
        test_language_kept(s, "en", tables)
        test_commands_and_tiles(h, s, three)

    print("language from the environment", flush=True)
    with Harness(args.binary, args.out, env=dict(C_LOCALE, LANGUAGE="de"), log_prefix="editor-de-") as h:
        test_language_from_environment(h, tables)


def main():
    return editor_main(OVERALL_LIMIT, run)


if __name__ == "__main__":
    sys.exit(main())
