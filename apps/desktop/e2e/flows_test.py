#!/usr/bin/env python3
"""End-to-end test of the flows dialog: the real program with its embedded
front end, driven as a user drives it.

From the home screen's Flows task, a flow is made from the "Prepare for
sharing" template and saved (flows.json lands in the program's data folder);
then it runs over two PDF files that carry e-mail addresses into a chosen
folder. The progress rows turn done, the headline reads "Done — 2 of 2
written", and the folder holds both outputs and redaction-summary.txt. The
outputs pass qpdf --check and pdftotext no longer reads the addresses there;
"Open" shows the first output in the editor.

    flows_test.py --binary PATH/velmora --out FOLDER [--placeholder-embedded]

Exits 0 when every check passes, 1 on a failure (also when qpdf or poppler's
tools are missing), 77 when Xvfb or WebKitWebDriver is missing or the program
embeds the placeholder page.
"""

import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
import pdf_fixture
from harness import Harness, wait_until
from page_steps import C_LOCALE, by_id, click, close_editor, editor_main, queue_answer, shown, text_of, wait_text
from shell_test import check, passed

OVERALL_LIMIT = 120  # seconds
ADDRESSES = {"alpha": "ann@example.com", "beta": "bob@example.org"}

# Marks the first element matching css whose text contains `text` (inside the
# first element matching `within`, when given) so that WebDriver can click it
# as a user would; answers whether there was one.
_MARK_BY_TEXT = """
const [css, text, within] = arguments;
const root = within ? document.querySelector(within) : document;
for (const old of document.querySelectorAll('[data-e2e-target]')) old.removeAttribute('data-e2e-target');
const hit = root && [...root.querySelectorAll(css)].find((e) => e.textContent.includes(text));
if (!hit) return false;
hit.setAttribute('data-e2e-target', '1');
return true;
"""


def click_text(s, css, text, within=None, timeout=10):
    wait_until(lambda: s.execute(_MARK_BY_TEXT, css, text, within), timeout, f"a {css} reading {text!r}")
    click(s, '[data-e2e-target="1"]')


def write_inputs(folder):
    paths = []
    for stem, address in ADDRESSES.items():
        path = pdf_fixture.write_simple_pdf(os.path.join(folder, f"{stem}.pdf"), 2, [f"Mail {address}", "Thanks"])
        paths.append(path)
    return paths


def pdftotext(path):
    return subprocess.run(["pdftotext", path, "-"], check=True, capture_output=True, text=True, timeout=30).stdout


def line_states(s):
    return s.execute("return [...document.querySelectorAll('[data-testid=\"flow-run-line\"]')]"
                     ".map((li) => li.dataset.status);")


DIALOG = by_id("flows-dialog")

# A run over two small files is over in a moment: the page itself notes every
# headline and the rows' states as they change.
_WATCH_PROGRESS = """
window.__flowProgress = [];
const note = () => {
  const headline = document.querySelector('[data-testid="flow-run-headline"]');
  if (!headline) return;
  const rows = [...document.querySelectorAll('[data-testid="flow-run-line"]')].map((li) => li.dataset.status);
  const entry = [headline.textContent.trim(), rows];
  const last = window.__flowProgress[window.__flowProgress.length - 1];
  if (JSON.stringify(last) !== JSON.stringify(entry)) window.__flowProgress.push(entry);
};
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
"""


def build_flow(s, data_home):
    click(s, '[data-quick="flows"]')
    wait_until(lambda: shown(s, DIALOG), 10, "the flows dialog")
    click_text(s, "button", "Use template", within=by_id("flow-template-share"))
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"flow-step\"]').length;") == 3,
               10, "the template's three steps in the editor")
    click_text(s, "button", "Save flow", within=DIALOG)
    wait_until(lambda: shown(s, by_id("flow-card")), 10, "the saved flow in the list")
    wait_text(s, by_id("flow-card", " strong"), "Prepare for sharing")
    stored = [os.path.join(root, name) for root, _, names in os.walk(data_home) for name in names
              if name == "flows.json"]
    check(len(stored) == 1, f"the flows are stored in the data folder ({stored})")
    with open(stored[0], encoding="utf-8") as f:
        flows = json.load(f)["flows"]
    check([step["op"] for step in flows[0]["steps"]] == ["redact", "compress", "setProperties"],
          "the stored flow holds the template's three steps")


def run_flow(s, inputs, out_folder):
    click_text(s, "button", "Run", within=by_id("flow-card"))
    wait_until(lambda: shown(s, by_id("flow-run-view")), 10, "the run view")
    wait_text(s, by_id("flow-run-steps"), "Find & redact → Compress → Set properties")
    queue_answer(s, inputs)
    click(s, by_id("flow-run-pick"))
    wait_until(lambda: s.execute("return document.querySelectorAll('[data-testid=\"flow-run-file\"]').length;") == 2,
               10, "both files in the list")
    queue_answer(s, out_folder)
    click(s, by_id("flow-run-choose-folder"))
    wait_text(s, by_id("flow-run-folder"), os.path.basename(out_folder))
    s.execute(_WATCH_PROGRESS)
    click(s, by_id("flow-run-start"))
    wait_text(s, by_id("flow-run-headline"), "Done — 2 of 2 written", timeout=60)
    seen = s.execute("return window.__flowProgress;")
    headlines = [h for h, _ in seen]
    states = [rows for _, rows in seen]
    check(any(h.startswith("Processing ") and h.endswith(" of 2…") for h in headlines),
          f"the headline counted the two files while they ran ({headlines})")
    check(any(rows[0] == "running" for rows in states) and any(rows[0] == "ok" and rows[1] != "ok" for rows in states),
          f"the rows turned running and done one after the other ({states})")
    check(line_states(s) == ["ok", "ok"], f"both rows end written ({line_states(s)})")
    summary = text_of(s, by_id("flow-run-summary")) or ""
    check(summary == f"Summary of what was redacted: {os.path.join(out_folder, 'redaction-summary.txt')}",
          f"the summary's place is shown ({summary!r})")
    lines = s.execute("return [...document.querySelectorAll('[data-testid=\"flow-run-line\"]')]"
                      ".map((li) => li.textContent.replace(/\\s+/g, ' '));")
    for stem, line in zip(ADDRESSES, lines):
        check(f"→ {stem}-processed.pdf" in line and "Redacted 1 item(s)" in line,
              f"the line of {stem}.pdf names its output and what was redacted ({line!r})")


def check_outputs(out_folder):
    names = sorted(os.listdir(out_folder))
    check(names == ["alpha-processed.pdf", "beta-processed.pdf", "redaction-summary.txt"],
          f"the folder holds the two outputs and the summary ({names})")
    for stem, address in ADDRESSES.items():
        output = os.path.join(out_folder, f"{stem}-processed.pdf")
        qpdf = subprocess.run(["qpdf", "--check", output], capture_output=True, text=True, timeout=30)
        check(qpdf.returncode == 0, f"qpdf --check passes {stem}-processed.pdf ({qpdf.stdout.strip()[-200:]})")
        text = pdftotext(output)
        check(address not in text and "Thanks" in text,
              f"pdftotext no longer reads {address} in {stem}-processed.pdf, and still reads the rest")
    with open(os.path.join(out_folder, "redaction-summary.txt"), encoding="utf-8") as f:
        summary = f.read()
    check("alpha.pdf" in summary and "beta.pdf" in summary, "the summary has a line for each file")
    check(all(address not in summary for address in ADDRESSES.values()), "the summary does not repeat the addresses")
    passed("the outputs are sound PDFs without the addresses")


def run(args):
    with Harness(args.binary, args.out, env=C_LOCALE, log_prefix="flows-") as h:
        inputs = write_inputs(h.tmp)
        for path, address in zip(inputs, ADDRESSES.values()):
            check(address in pdftotext(path), f"pdftotext reads {address} in the input")
        out_folder = os.path.join(h.tmp, "shared")
        os.makedirs(out_folder)
        s = h.session()
        wait_until(lambda: shown(s, by_id("home-screen")), 10, "the home screen")
        build_flow(s, h.env["XDG_DATA_HOME"])
        passed("a flow made from the template is saved")
        run_flow(s, inputs, out_folder)
        passed("the run over two files ends with both written")
        check_outputs(out_folder)
        # Open takes the written PDF into the editor as a tab of its own.
        click(s, by_id("flow-run-open"))
        wait_until(lambda: not shown(s, DIALOG) or not s.execute(
            "return document.querySelector(arguments[0]).checkVisibility();", DIALOG), 10, "the dialog to close")
        wait_text(s, by_id("page-indicator"), "Page 1 of 2")
        passed("Open shows the output in the editor")
        close_editor(s, os.path.join(args.out, "velmora-flows.png"))


def main():
    return editor_main(OVERALL_LIMIT, run, readers=("qpdf", "pdftotext"))


if __name__ == "__main__":
    sys.exit(main())
