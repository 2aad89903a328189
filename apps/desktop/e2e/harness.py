"""End-to-end harness: drives the real Velmora window under Xvfb through
WebKitWebDriver, speaking the WebDriver HTTP protocol with the standard
library only.

    with Harness(binary, out_dir) as h:
        s = h.session()              # starts velmora --automation
        s.title(); s.execute_async("...")
        s.click('[data-testid="open-button"]'); s.press_keys(KEY_PAGE_DOWN)

The program inherits its environment from the driver, so variables meant for
it (a language, say) are given to the Harness; its temporary folder is a
private one, h.program_tmp.

Every step has a time limit; a session start is retried, since the driver
occasionally loses the race with a browser that is still starting.
"""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

DRIVER = "/usr/bin/WebKitWebDriver"
STEP_TIMEOUT = 20  # seconds for any one WebDriver call
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the key of an element reference
KEY_PAGE_DOWN = "\ue00f"
KEY_END = "\ue010"
KEY_HOME = "\ue011"


class E2EError(Exception):
    pass


# The processes of every harness that has not stopped them yet: the overall
# time limit stops them too, so a hung run leaves nothing running.
_started = []
_started_lock = threading.Lock()


def stop_processes(procs, grace=5):
    """Ends procs, each the leader of its own process group, last started
    first: SIGTERM to the group, up to `grace` seconds to end, then SIGKILL
    to what is left of the group (the program WebKitWebDriver started, say)."""
    for proc in reversed(procs):
        try:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(timeout=grace)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass  # the whole group has ended


class WebDriverError(E2EError):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.status = status
        self.error = error


def missing_tools():
    """Names of the programs the harness needs but cannot find."""
    needed = [DRIVER, "Xvfb"]
    return [p for p in needed if shutil.which(p) is None]


def skipped(reason):
    """The exit code of a test that cannot run here: 77 (skipped), or 1
    (failed) where VELMORA_E2E_REQUIRED is set, as scripts/test sets it, so
    that a machine without the window's tools never passes by skipping."""
    if os.environ.get("VELMORA_E2E_REQUIRED"):
        print("failed: " + reason + " (scripts/setup installs it)", flush=True)
        return 1
    print("skipped: " + reason, flush=True)
    return 77


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def process_parents():
    """Every running process's parent, by process id."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            pass  # gone meanwhile
    return parents


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls predicate() until it returns a true value; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except E2EError as e:  # the thing may not be up yet
            last_error = e
        time.sleep(interval)
    raise E2EError(f"timed out after {timeout}s waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))


def request(method, url, body=None, timeout=STEP_TIMEOUT):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            payload = json.loads(resp.read() or b"{}")
    except urllib.error.HTTPError as e:
        try:
            value = json.loads(e.read()).get("value", {})
        except (ValueError, AttributeError):
            value = {}
        raise WebDriverError(e.code, value.get("error", "http error"), value.get("message", str(e))) from None
    except (urllib.error.URLError, ConnectionError, socket.timeout, TimeoutError) as e:
        raise E2EError(f"{method} {url}: {e}") from None
    return payload.get("value")


class Session:
    """One WebDriver session: one run of velmora --automation."""

    def __init__(self, base, session_id):
        self.base = base
        self.id = session_id
        self.url_prefix = f"{base}/session/{session_id}"

    def call(self, method, path, body=None, timeout=STEP_TIMEOUT):
        return request(method, self.url_prefix + path, body, timeout)

    def title(self):
        return self.call("GET", "/title")

    def current_url(self):
        return self.call("GET", "/url")

    def window_handles(self):
        return self.call("GET", "/window/handles")

    def switch_to_window(self, handle):
        return self.call("POST", "/window", {"handle": handle})

    def close_window(self):
        """WebDriver's "close window": the window's close request."""
        return self.call("DELETE", "/window")

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=STEP_TIMEOUT):
        # The driver's own script time-out stays below the HTTP one, so a
        # script that never calls back reports a clean error.
        self.call("POST", "/timeouts", {"script": int(timeout * 1000) - 2000})
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def invoke(self, cmd, args=None):
        """Sends one command the way the page does; returns the parsed answer
        ({"ok": ...} or {"err": ...})."""
        text = self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))"
            ".then(done, e => done(JSON.stringify({rejected: String(e)})));",
            cmd,
            args or {},
        )
        return json.loads(text)

    # -- acting as a user: the driver's own clicks and key presses ---------

    def find(self, css):
        """The first element matching css; fails when there is none."""
        return self.call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        """Clicks the first element matching css. A page that draws the
        element anew between finding and clicking (a menu settling) leaves a
        stale reference: the element is then found once more."""
        for attempt in range(3):
            try:
                self.call("POST", f"/element/{self.find(css)}/click", {})
                return
            except WebDriverError as e:
                if e.error != "stale element reference" or attempt == 2:
                    raise
                time.sleep(0.05)

    def send_keys(self, css, text):
        """Types text into the element (which gets the focus first)."""
        self.call("POST", f"/element/{self.find(css)}/value", {"text": text})

    def press_keys(self, keys):
        """Presses and releases each key in turn, wherever the focus is."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)

    def delete(self):
        try:
            request("DELETE", self.url_prefix, timeout=10)
        except E2EError:
            pass  # the program may already be gone


class Harness:
    def __init__(self, binary, out_dir, env=None, log_prefix=""):
        """env: variables for the program (a value of None removes one);
        log_prefix: put before the names of the log files in out_dir."""
        self.binary = os.path.abspath(binary)
        self.out_dir = out_dir
        self.extra_env = dict(env or {})
        self.log_prefix = log_prefix
        self.tmp = tempfile.mkdtemp(prefix="velmora-e2e-")
        # The program's temporary folder (its working copies), apart from
        # every other run's.
        self.program_tmp = os.path.join(self.tmp, "tmp")
        self.procs = []
        self.logs = []
        self.sessions = []
        self.base = None
        self.env = None

    # -- processes -----------------------------------------------------

    def _spawn(self, argv, **kwargs):
        log = open(os.path.join(self.out_dir, self.log_prefix + os.path.basename(argv[0]) + ".log"), "wb")
        self.logs.append(log)
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, start_new_session=True, **kwargs)
        self.procs.append(proc)
        with _started_lock:
            _started.append(proc)
        return proc

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                    pass_fds=(write_fd,))
        os.close(write_fd)
        display = b""
        deadline = time.monotonic() + 15
        while not display.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise E2EError("Xvfb did not report its display")
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise E2EError("Xvfb exited before reporting its display")
            display += chunk
        os.close(read_fd)
        return ":" + display.decode().strip()

    def __enter__(self):
        os.makedirs(self.out_dir, exist_ok=True)
        display = self._start_xvfb()
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(self.program_tmp, mode=0o700)
        self.env = dict(
            os.environ,
            DISPLAY=display,
            GDK_BACKEND="x11",
            # Private data folders: every run starts clean, and two sessions
            # of one run share local storage as two starts of the program do.
            HOME=os.path.join(self.tmp, "home"),
            XDG_DATA_HOME=os.path.join(self.tmp, "data"),
            XDG_CACHE_HOME=os.path.join(self.tmp, "cache"),
            XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
            XDG_RUNTIME_DIR=runtime,
            NO_AT_BRIDGE="1",
            GTK_A11Y="none",
            # No GPU under Xvfb. (Turning compositing off instead makes the
            # driver's screenshots hang.)
            LIBGL_ALWAYS_SOFTWARE="1",
            TMPDIR=self.program_tmp,
        )
        self.env.pop("WAYLAND_DISPLAY", None)
        for name, value in self.extra_env.items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        port = free_port()
        self.driver = self._spawn([DRIVER, f"--port={port}"], env=self.env)
        self.base = f"http://127.0.0.1:{port}"
        wait_until(lambda: request("GET", self.base + "/status", timeout=2).get("ready"), 15, "WebKitWebDriver")
        return self

    def __exit__(self, *exc):
        for s in self.sessions:
            s.delete()
        stop_processes(self.procs)
        with _started_lock:
            _started[:] = [proc for proc in _started if proc not in self.procs]
        for log in self.logs:
            log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def program_pids(self, binary=None):
        """Running copies of the program that the driver started."""
        binary = os.path.abspath(binary or self.binary)
        pids = []
        for pid, parent in process_parents().items():
            try:
                if parent == self.driver.pid and os.readlink(f"/proc/{pid}/exe") == binary:
                    pids.append(pid)
            except OSError:
                pass  # gone meanwhile, or a zombie
        return pids

    # -- sessions --------------------------------------------------------

    def session(self, binary=None, attempts=3):
        """Starts the program (or another binary) under automation and waits
        for its page."""
        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": os.path.abspath(binary or self.binary),
                                                 "args": ["--automation"]},
                }
            }
        }
        last = None
        for _ in range(attempts):
            try:
                value = request("POST", self.base + "/session", capabilities, timeout=30)
                s = Session(self.base, value["sessionId"])
                self.sessions.append(s)
                wait_until(lambda: s.execute("return document.readyState") == "complete", 15, "the page to load")
                return s
            except E2EError as e:
                last = e
                time.sleep(0.5)
        raise E2EError(f"could not start a session: {last}")


def run_limited(limit, body, failures=(E2EError,)):
    """Runs body() under one time limit for the whole run, whatever hangs;
    answers the exit status: 0 when it passed, 1 when it failed. A run that
    reaches the limit stops the processes its harnesses started and exits."""

    def time_up():
        print("e2e: overall time limit reached", flush=True)
        with _started_lock:
            procs = list(_started)
        stop_processes(procs)
        os._exit(1)

    timer = threading.Timer(limit, time_up)
    timer.daemon = True
    timer.start()
    started = time.monotonic()
    try:
        body()
    except failures as e:
        print(f"FAILED: {e}", flush=True)
        return 1
    print(f"passed in {time.monotonic() - started:.1f}s")
    return 0
