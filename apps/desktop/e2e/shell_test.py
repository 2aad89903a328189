#!/usr/bin/env python3
"""End-to-end tests of the shell: the real program, its window and page.

    shell_test.py --binary PATH/velmora --host PATH/velmora_shell_host --out FOLDER

The program's checks hold whichever front end it embeds; the shell host
(test commands and tiles over the placeholder page) covers what needs
commands of its own. Exits 0 when every check passes, 1 on a failure, 77
when Xvfb or WebKitWebDriver is missing. A screenshot of the window is saved
in FOLDER.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import run_limited, E2EError, Harness, WebDriverError, missing_tools, skipped, wait_until

OVERALL_LIMIT = 55  # seconds

# The page's own way to invoke a command, usable whatever front end is embedded.
INVOKE = ("const invoke = (cmd, args) => window.webkit.messageHandlers.velmora"
          ".postMessage(JSON.stringify({cmd, args: args || {}}));")


def check(condition, what):
    if not condition:
        raise E2EError(f"check failed: {what}")
    passed(what)


def passed(what):
    """Logs a step that the wait just before it has checked (the wait fails on its own)."""
    print(f"  ok: {what}", flush=True)


def fetch(session, url):
    """Fetches url from the page; returns status, body text and two headers."""
    return session.execute_async(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(async r => done({status: r.status, body: await r.text(),"
        " width: r.headers.get('X-Tile-Width'), type: r.headers.get('Content-Type')}),"
        " e => done({error: String(e)}));",
        url,
    )


def test_window_and_page(s, out_dir):
    check(s.title() == "Velmora", "the window's title is Velmora")
    check(s.current_url() == "velmora://localhost/", "the page was loaded from velmora://localhost/")
    check(s.execute("return document.title") == "Velmora", "the embedded start page is shown")
    s.screenshot(os.path.join(out_dir, "velmora-window.png"))


def test_commands(s):
    check(s.invoke("no_such_cmd") == {"err": "Command no_such_cmd not found"},
          "an unknown command answers the not-found text")
    answer = s.invoke("plugin:dialog|open", {"multiple": "yes"})
    check(answer.get("err", "").startswith("invalid args `multiple` for command `plugin:dialog|open`"),
          "a mistyped plugin argument answers the argument error")
    check(s.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"}) ==
          {"err": "not allowed to open url file:///etc/passwd"}, "the opener refuses addresses outside its scope")
    # Native dialogs cannot be clicked by the driver: automation answers them.
    check(s.invoke("plugin:automation|queue_dialog_answer", {"answer": "/tmp/picked.pdf"}) == {"ok": None},
          "a dialog answer can be queued under automation")
    check(s.invoke("plugin:dialog|open", {"filters": [{"name": "PDF", "extensions": ["pdf"]}]}) ==
          {"ok": "/tmp/picked.pdf"}, "the open dialog answers the queued path")
    check(s.invoke("plugin:dialog|confirm", {"message": "Sure?"}) == {"ok": False},
          "a dialog with nothing queued answers as cancelled")


def test_tiles(s):
    # No document is open: any tile answers 404, readable across schemes.
    unknown = fetch(s, "tile://localhost/7/0/100")
    check(unknown.get("status") == 404 and unknown.get("body"), "a tile of no open document answers 404 with a text")
    page = fetch(s, "/index.html")
    check(page.get("status") == 200 and page.get("type", "").startswith("text/html"),
          "embedded files are served with their content type")


def test_stays_on_origin(s):
    # The page asks the shell about the navigation before it sends a command
    # posted after the navigation began, so by that command's answer the shell
    # has decided, and the page that asked is still the one shown.
    s.execute("window.__stayed = true; location.href = 'data:text/html,<p>elsewhere</p>';")
    s.execute_async("const done = arguments[arguments.length - 1];"
                    "setTimeout(() => window.webkit.messageHandlers.velmora"
                    ".postMessage(JSON.stringify({cmd: 'no_such_cmd', args: {}})).then(done, done), 0);")
    check(s.execute("return window.__stayed === true") and s.current_url() == "velmora://localhost/",
          "navigation away from the app's origin is refused")
    opened = s.execute("return window.open('velmora://localhost/') === null")
    check(opened and len(s.window_handles()) == 1, "the page cannot open a second window")


def test_close_round_trip(h, s):
    # Hold the page's answer back: the request alone must not close anything.
    # (window.close() takes the same road as the window's close control.)
    s.execute(
        "window.__closeRequests = 0;"
        "window.__velmoraEvent = (name) => { if (name === 'close-requested') window.__closeRequests++; };"
        "window.close();")
    wait_until(lambda: s.execute("return window.__closeRequests") == 1, 10, "close-requested to reach the page")
    # A command's answer comes after every event sent before it: a second
    # close-requested or a closing window would show by then.
    s.invoke("no_such_cmd")
    check(s.title() == "Velmora" and s.execute("return window.__closeRequests") == 1,
          "a close request reaches the page once and leaves the window open")

    # Now answer as the page does; the driver's "close window" is the request.
    s.execute(INVOKE + "window.__velmoraEvent = (name) => { if (name === 'close-requested') invoke('close_window'); };")
    try:
        s.close_window()
    except E2EError:
        pass  # the program may end before the driver answers
    wait_until(lambda: window_gone(s), 10, "the window to close")
    wait_until(lambda: not h.program_pids(), 10, "the program to end")
    passed("close-requested answered with close_window closes the window and ends the program")


def window_gone(s):
    try:
        return len(s.window_handles()) == 0
    except WebDriverError:
        return True


def storage_processes(h):
    """The web view's storage (network) processes of this harness's programs,
    told apart by the private temporary folder they inherit."""
    marker = f"TMPDIR={h.program_tmp}".encode()
    pids = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != "WebKitNetworkPr":  # the name as the kernel keeps it
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass  # gone meanwhile
    return pids


def test_local_storage_survives_restart(h, first):
    # Written, then the window closes at once: the storage process writes out
    # what the page stored as it ends with the program.
    first.execute("localStorage.setItem('velmora.e2e', 'kept')")
    first.execute(INVOKE + "setTimeout(() => invoke('close_window'), 50)")
    wait_until(lambda: window_gone(first), 10, "the first run to end")
    wait_until(lambda: not h.program_pids(), 10, "the first program to exit")
    wait_until(lambda: not storage_processes(h), 10, "the first program's storage process to end")
    first.delete()  # the driver holds one session at a time
    second = h.session()
    check(second.execute("return localStorage.getItem('velmora.e2e')") == "kept",
          "local storage survives a restart")
    return second


def test_ordered_messages(s):
    # Channel messages, events and the answer all come from a worker thread.
    result = s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const log = [];"
        "window.velmora.channels.set(7, m => log.push('c' + m.index));"
        "window.velmora.listen('host-progress', i => log.push('e' + i));"
        "window.velmora.invoke('host_stream', {channel: 7, count: 200})"
        ".then(n => done({n, log}), e => done({error: e}));")
    expected = []
    for i in range(200):
        expected.append(f"c{i}")
        if i % 10 == 0:
            expected.append(f"e{i}")
    check(result.get("n") == 200 and result.get("log") == expected,
          "channel messages and events arrive in order, all before the answer")
    check(s.invoke("host_forget") == {"err": "command host_forget ended without an answer"},
          "a command dropped without an answer still answers")


def test_tile_answers(s):
    tile = s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "fetch('tile://localhost/1/0/300').then(async r => done({status: r.status,"
        " width: r.headers.get('X-Tile-Width'), height: r.headers.get('X-Tile-Height'),"
        " bytes: (await r.arrayBuffer()).byteLength}), e => done({error: String(e)}));")
    check(tile == {"status": 200, "width": "300", "height": "2", "bytes": 2400},
          "a tile's size headers and pixels are readable from the app's page")
    bad = fetch(s, "tile://localhost/1/x/100")
    check(bad.get("status") == 400 and bad.get("body") == "malformed tile request path",
          "a refused tile's status and text are readable too")
    timing = s.execute_async(
        "const done = arguments[arguments.length - 1];"
        "const order = [];"
        "const slow = fetch('tile://localhost/2/0/10').then(r => r.arrayBuffer()).then(() => order.push('tile'));"
        "const quick = window.velmora.invoke('no_such_cmd').catch(() => order.push('command'));"
        "Promise.all([slow, quick]).then(() => done(order));")
    check(timing == ["command", "tile"], "a slow tile does not hold up commands")


def run(args):
    with Harness(args.binary, args.out) as h:
        s = h.session()
        print("window and page", flush=True)
        test_window_and_page(s, args.out)
        print("commands", flush=True)
        test_commands(s)
        print("tiles and files", flush=True)
        test_tiles(s)
        print("origin", flush=True)
        test_stays_on_origin(s)
        print("restart", flush=True)
        s = test_local_storage_survives_restart(h, s)
        print("close", flush=True)
        check(len(h.program_pids()) == 1, "one program runs per session")
        test_close_round_trip(h, s)
        s.delete()  # the driver holds one session at a time
        print("shell host", flush=True)
        host = h.session(args.host)
        test_ordered_messages(host)
        test_tile_answers(host)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--host", required=True, help="the shell host with test commands")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        return skipped("missing " + ", ".join(missing))

    return run_limited(OVERALL_LIMIT, lambda: run(args))


if __name__ == "__main__":
    sys.exit(main())
