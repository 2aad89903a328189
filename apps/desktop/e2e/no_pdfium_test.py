#!/usr/bin/env python3
"""Start-up without PDFium: the program, copied where no resource folder holds
the library (and none is on the system's search path), must end with status
101 and the engine's text on standard error, before serving anything.

    no_pdfium_test.py --binary PATH/velmora

Exits 0 when it holds, 1 when it does not, 77 when xvfb-run is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from harness import skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    if shutil.which("xvfb-run") is None:
        return skipped("missing xvfb-run")
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "velmora")
        shutil.copy2(args.binary, program)
        env = dict(os.environ)
        env.pop("LD_LIBRARY_PATH", None)
        env["XDG_DATA_HOME"] = os.path.join(folder, "data")
        env["TMPDIR"] = folder
        # xvfb-run answers its own status instead of the program's when it
        # cannot clean up after itself, which happens now and then on a busy
        # machine: such a run says nothing of the program and is tried again.
        for _ in range(3):
            run = subprocess.run(["xvfb-run", "-a", program], env=env, capture_output=True, text=True,
                                 timeout=60)
            if "xvfb-run: error: problem while cleaning up" not in run.stderr:
                break
    expected = "failed to load the PDFium library: "
    if run.returncode != 101 or expected not in run.stderr:
        print(f"FAIL: exit {run.returncode}, stderr: {run.stderr!r}", flush=True)
        return 1
    print(f"ok: exit 101 with {run.stderr.strip()!r}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
