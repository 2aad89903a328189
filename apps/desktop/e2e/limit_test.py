#!/usr/bin/env python3
"""The harness's overall time limit stops what a run started.

    limit_test.py --binary PATH/velmora --out FOLDER

A run (a child process) starts Xvfb, WebKitWebDriver and the program, then
hangs until its time limit ends it. Afterwards none of those processes may be
left running to disturb the tests that come next. Exits 0 when the check
passes, 1 on a failure, 77 when Xvfb or WebKitWebDriver is missing.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
from harness import Harness, missing_tools, run_limited, skipped

HUNG_RUN_LIMIT = 2  # seconds, counted once everything is up


def hung_run(args):
    with Harness(args.binary, args.out, log_prefix="limit-") as h:
        h.session()
        started = {"groups": [proc.pid for proc in h.procs], "program": h.program_pids()}
        print(json.dumps(started), flush=True)
        return run_limited(HUNG_RUN_LIMIT, lambda: time.sleep(600))


def running(pids=(), groups=()):
    """The processes, not yet ended, among `pids` or in the process groups `groups`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        state, group = fields[0], int(fields[2])
        if state not in ("Z", "X") and (int(entry) in pids or group in groups):
            found.append(int(entry))
    return found


def check_limit(args):
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--hung-run", "--binary", args.binary,
                              "--out", args.out], stdout=subprocess.PIPE, text=True)
    started = None
    try:
        first = child.stdout.readline()
        output = first + child.stdout.read()
        child.wait(timeout=60)
        started = json.loads(first)
    except (ValueError, subprocess.TimeoutExpired) as e:
        child.kill()
        print(f"FAILED: the hung run did not start and end as expected: {e}", flush=True)
        return 1
    finally:
        child.stdout.close()
    groups, program = started["groups"], started["program"]
    if not program:
        print("FAILED: the hung run had no program running", flush=True)
        return 1
    # A process sent SIGKILL is gone once the kernel has torn it down, which
    # takes a moment on a busy machine: only one still there after that counts.
    deadline = time.monotonic() + 5
    left = running(program, groups)
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = running(program, groups)
    # Whatever is left is stopped here, so a failure of this test does not disturb the next ones.
    for group in groups:
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    if child.returncode != 1 or "overall time limit reached" not in output:
        print(f"FAILED: the hung run ended with {child.returncode}:\n{output}", flush=True)
        return 1
    if left:
        print(f"FAILED: processes of the hung run still running after its limit: {left}", flush=True)
        return 1
    print("  ok: the time limit stopped Xvfb, WebKitWebDriver and the program", flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--hung-run", action="store_true")
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        return skipped("missing " + ", ".join(missing))
    os.makedirs(args.out, exist_ok=True)
    return hung_run(args) if args.hung_run else check_limit(args)


if __name__ == "__main__":
    sys.exit(main())
