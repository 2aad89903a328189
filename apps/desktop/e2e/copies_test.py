#!/usr/bin/env python3
"""End-to-end test of the compress and password dialogs: the real program
with its embedded front end, driven as a user drives it. On a three-page
document: save a compressed copy after the dialog's image survey, then a
password-protected copy, and read both back with qpdf; the document being
edited stays unchanged.

    copies_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure (also when qpdf is missing),
77 when Xvfb or WebKitWebDriver is missing or the program embeds the
placeholder page.
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import Harness, wait_until
from page_steps import (C_LOCALE, by_id, click, close_editor, editor_main, open_in_editor, queue_answer, shown,
                        text_of, wait_text)
from shell_test import check, passed

OVERALL_LIMIT = 80  # seconds


def qpdf(*argv):
    return subprocess.run(["qpdf", *argv], capture_output=True, text=True, timeout=30)


def toast_reads(s, text):
    wait_until(lambda: text in (text_of(s, by_id("toast")) or ""), 20, f"the notice {text!r}")


def test_compress(s, out):
    click(s, '[data-mode="edit"]')
    click(s, '[data-command="compress"]')
    wait_until(lambda: shown(s, by_id("compress-dialog")), 5, "the compress dialog")
    wait_text(s, by_id("compress-summary"),
              "No images in this document. Lossless removes edit history and unused data.")
    passed("the dialog shows the image survey")
    queue_answer(s, out)
    click(s, by_id("compress-apply"))
    wait_until(lambda: not shown(s, by_id("compress-dialog")), 20, "the compress dialog to close")
    toast_reads(s, "Compressed copy saved:")
    checked = qpdf("--check", out)
    check(checked.returncode == 0, f"qpdf accepts the compressed copy ({checked.stdout.strip()[-200:]})")


def test_password(s, out):
    click(s, '[data-command="password"]')
    wait_until(lambda: shown(s, by_id("password-dialog")), 5, "the password dialog")
    s.send_keys(by_id("password-user"), "open sesame")
    s.send_keys(by_id("password-confirm"), "open sesam")
    wait_text(s, by_id("password-mismatch"), "The passwords don't match.")
    s.send_keys(by_id("password-confirm"), "e")
    wait_text(s, by_id("password-strength"), "Reasonable")
    passed("the dialog checks the confirmation and rates the password")
    queue_answer(s, out)
    click(s, by_id("password-apply"))
    wait_until(lambda: not shown(s, by_id("password-dialog")), 20, "the password dialog to close")
    toast_reads(s, "Saved a password-protected copy.")
    shown_encryption = qpdf("--password=open sesame", "--show-encryption", out).stdout
    check("R = 6" in shown_encryption and "P = -4" in shown_encryption,
          "qpdf reads AES-256 revision 6 with every permission granted")
    check(qpdf("--check", out).returncode != 0, "the copy does not open without its password")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="copies-") as h:
        work = os.path.join(h.tmp, "work")
        os.makedirs(work)
        path = pdf_fixture.write_simple_pdf(os.path.join(work, "three.pdf"), 3)
        with open(path, "rb") as f:
            original = f.read()
        s = h.session()
        open_in_editor(s, path, 3)
        print("compress", flush=True)
        test_compress(s, os.path.join(work, "compressed.pdf"))
        print("password", flush=True)
        test_password(s, os.path.join(work, "locked.pdf"))
        with open(path, "rb") as f:
            check(f.read() == original, "the document being edited is unchanged on disk")
        check(not shown(s, '[data-testid="tab"]:first-child .dot'), "the document has no unsaved changes")
        close_editor(s, os.path.join(args.out, "velmora-copies.png"))


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("qpdf",))


if __name__ == "__main__":
    sys.exit(main())
