#!/usr/bin/env bash
# Times commands as a user meets them: a whole process each, open included,
# beside the peer tool doing the same work, in interleaved pairs so that both
# see the same load; on all cores and with both pinned to one core. Wall time,
# CPU time (user + system, children included) and peak memory come from
# /usr/bin/time; the table shows medians and each of ours over the peer's.
#
#   bench/whole_process.sh [--runs N] [--pages "2000 250"] [--no-book] [--only ROW]
#
# Rows: export (text export), search (one request for the whole document),
# find (the find bar's requests: stretches of pages sized to answer in about
# 150 ms each, to a hit near the end), redact (scan, redact, save), split.
#
# Our side is the command-script driver (the real session and engine without
# a window). The documents: the large generated document with a media box
# tall enough that every line is on its page, at each length asked, and a
# book that LibreOffice makes here from generated text.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
make_large=$build/apps/desktop/e2e/velmora_e2e_large_pdf
runs=3
page_counts="2000 250"
book=1
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --pages) page_counts=$2; shift 2 ;;
    --no-book) book=0; shift ;;
    --only) only=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for tool in pdftotext qpdf grep taskset python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_process: $tool is not installed (scripts/setup)" >&2; exit 1; }
done
if [ ! -x "$build/velmora_drive" ] || [ ! -x "$make_large" ]; then
  (cd "$root" && cmake --preset default -B "$build" >/dev/null)
  ninja -C "$build" velmora_drive velmora_e2e_large_pdf >&2
fi
drive=$build/velmora_drive

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-whole-process.XXXXXX")
trap 'rm -rf "$work"' EXIT
cache=${TMPDIR:-/tmp}/velmora-whole-process-documents
mkdir -p "$cache"

# ---- documents --------------------------------------------------------------

documents=()
for pages in $page_counts; do
  doc=$cache/generated-$pages.pdf
  [ -s "$doc" ] || "$make_large" "$doc" "$pages" "0 -3300 612 792"
  documents+=("$doc")
done

# A book as LibreOffice Writer exports it: paragraphs of words drawn from a
# list (the same on every run), "account 4711-22" in one paragraph only, and
# "ledger 2026" about once a page for the find and redact.
if [ "$book" = 1 ] && command -v soffice >/dev/null; then
  doc=$cache/book.pdf
  if [ ! -s "$doc" ]; then
    python3 - "$cache/book.txt" <<'EOF'
import sys
words = ("the of and to in a is that for it as was with be by on not this are from which have they were "
         "house water public hand office history company field money period street general school order "
         "church family power country matter service nature council letter reason").split()
state = 7
def below(n):
    global state
    state = (state * 1103515245 + 12345) % 2**32
    return (state >> 8) % n
lines = []
for p in range(2400):
    if p % 40 == 0:
        lines.append(f"Chapter {p // 40 + 1}")
    count = 60 + below(80)
    text = [words[below(len(words))] for _ in range(count)]
    text[0] = text[0].capitalize()
    if p % 7 == 3:
        text.insert(5, "ledger 2026")
    if p == 1717:
        text.insert(9, "account 4711-22")
    lines.append(" ".join(text) + ".")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
EOF
    soffice "-env:UserInstallation=file://$cache/profile" --headless --infilter="Text (encoded):UTF8,LF,,," \
      --convert-to pdf --outdir "$cache" "$cache/book.txt" >/dev/null 2>&1 || true
  fi
  if [ -s "$doc" ]; then documents+=("$doc"); else echo "whole_process: soffice made no book; left out" >&2; fi
fi

# What each row searches for and redacts, by document: one hit, and one hit a page or so.
one_hit() {
  local name
  name=$(basename "$1" .pdf)
  case "$name" in book) echo "account 4711-22" ;; *) echo "Page $((${name#generated-} * 3 / 5 + 1)) line 7:" ;; esac
}
# The find bar's hit: near the end of the document, as a user meets a late one.
late_hit() {
  local name
  name=$(basename "$1" .pdf)
  case "$name" in book) echo "account 4711-22" ;; *) echo "Page $((${name#generated-} * 19 / 20)) line 7:" ;; esac
}
many_hits() { case "$1" in *book*) echo "ledger 2026" ;; *) echo "line 5:" ;; esac; }

# A small client of the driver, for the rows whose requests depend on the
# answers: `send` fails the run on an error answer.
cat >"$work/drive_client.py" <<'EOF'
import json, subprocess, sys
p = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def send(cmd, args):
    p.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n"); p.stdin.flush()
    answer = json.loads(p.stdout.readline())
    if "ok" not in answer: sys.exit(f"{cmd}: {answer}")
    return answer["ok"]
def finish():
    p.stdin.close()
    sys.exit(p.wait())
EOF

# Open, scan for a term, redact every candidate, save: the areas come from
# the scan's answer.
cat >"$work/find_redact.py" <<'EOF'
import sys
from drive_client import send, finish
doc, term, out = sys.argv[2:5]
send("open_document", {"path": doc})
found = send("scan_for_redaction_cmd", {"request": {"handle": "$handle", "categories": [], "terms": [term]}})
areas = [{"pageIndex": c["pageIndex"], "rect": q} for c in found["candidates"] for q in c["quads"]]
send("redact_areas_cmd", {"request": {"handle": "$handle", "areas": areas, "color": [0, 0, 0]}})
send("save_document_as", {"handle": "$handle", "path": out})
finish()
EOF

# Asks what the find bar asks, in the order it asks: open, then stretches of
# pages from the first on, the first of FIRST_SEARCH_PAGES and each later one
# sized from how long the one before took, the cap counting the hits so far
# (apps/desktop/frontend/src/lib/find/search-work.svelte.ts).
cat >"$work/find_bar.py" <<'EOF'
import sys, time
from drive_client import send, finish
doc, query = sys.argv[2:4]
pages = send("open_document", {"path": doc})["page_count"]
first, stretch, hits = 0, 20, 0
while first < pages:
    count = min(stretch, pages - first)
    started = time.monotonic()
    answer = send("search_document_cmd", {"request": {"handle": "$handle", "query": query, "matchCase": False,
                  "wholeWord": False, "firstPage": first, "pageCount": count, "maxHits": 500 - hits}})
    first += count
    hits += len(answer["hits"])
    if answer["truncated"]: break
    took = max(1.0, (time.monotonic() - started) * 1000)
    stretch = min(400, max(5, round(count * 150 / took)))
if hits == 0: sys.exit("find: no hit")
finish()
EOF

# The interpreter itself, not a version manager's shim before it, so that the
# clients' start costs the little it costs a window.
py=$(python3 -c 'import sys; print(sys.executable)')

json() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

# Runs the driver with `lines` as its commands; fails when any answer is an error.
cat >"$work/drive_lines.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
answers=$("$1" <"$2")
if grep -q '"err"' <<<"$answers"; then echo "$answers" >&2; exit 1; fi
EOF
chmod +x "$work/drive_lines.sh"

ours_cmd() {  # row doc -> a command line that runs our side
  local row=$1 doc=$2 out=$work/out
  local open="{\"cmd\": \"open_document\", \"args\": {\"path\": $(json "$doc")}}"
  case "$row" in
    export)
      printf '%s\n%s\n' "$open" \
        "{\"cmd\": \"export_text_cmd\", \"args\": {\"request\": {\"handle\": \"\$handle\", \"outputPath\": $(json "$out/ours.txt")}}}" \
        >"$work/export.jsonl"
      echo "$work/drive_lines.sh $drive $work/export.jsonl" ;;
    search)
      printf '%s\n%s\n' "$open" \
        "{\"cmd\": \"search_document_cmd\", \"args\": {\"request\": {\"handle\": \"\$handle\", \"query\": $(json "$(one_hit "$doc")"), \"matchCase\": false, \"wholeWord\": false}}}" \
        >"$work/search.jsonl"
      echo "$work/drive_lines.sh $drive $work/search.jsonl" ;;
    find)
      echo "$py $work/find_bar.py $drive $doc $(printf %q "$(late_hit "$doc")")" ;;
    redact)
      echo "$py $work/find_redact.py $drive $doc $(printf %q "$(many_hits "$doc")") $out/ours-redacted.pdf" ;;
    split)
      printf '%s\n%s\n' "$open" \
        "{\"cmd\": \"split_document_cmd\", \"args\": {\"request\": {\"handle\": \"\$handle\", \"mode\": {\"kind\": \"everyN\", \"n\": 1}, \"outputDir\": $(json "$out")}}}" \
        >"$work/split.jsonl"
      echo "$work/drive_lines.sh $drive $work/split.jsonl" ;;
  esac
}

peer_cmd() {  # row doc -> a command line that runs the peer
  local row=$1 doc=$2 out=$work/out
  case "$row" in
    export) echo "pdftotext $doc $out/peer.txt" ;;
    search) echo "sh -c $(printf %q "pdftotext $doc - | grep -c -i -F $(printf %q "$(one_hit "$doc")") >/dev/null")" ;;
    find) echo "sh -c $(printf %q "pdftotext $doc - | grep -c -i -F $(printf %q "$(late_hit "$doc")") >/dev/null")" ;;
    redact) echo "sh -c $(printf %q "pdftotext $doc - | grep -c -i -F $(printf %q "$(many_hits "$doc")") >/dev/null && pdftotext $doc - | grep -c -i -F $(printf %q "$(many_hits "$doc")") >/dev/null && qpdf $doc $out/peer-redacted.pdf")" ;;
    split) echo "qpdf --split-pages $doc $out/part-%d.pdf" ;;
  esac
}

# Runs one command line in an empty output folder; prints "wall cpu rss_kib".
timed() {
  local pin=$1 line=$2
  rm -rf "$work/out" && mkdir "$work/out"
  sync
  local prefix=()
  [ "$pin" = one ] && prefix=(taskset -c 0)
  if ! eval "${prefix[*]} /usr/bin/time -o $work/time -f '%e %U %S %M' $line" >"$work/run.log" 2>&1; then
    echo "whole_process: failed: $line" >&2
    cat "$work/run.log" >&2
    exit 1
  fi
  awk '{printf "%s %.2f %d\n", $1, $2 + $3, $4}' "$work/time"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc); runs: $runs"
printf '%-22s %-7s %-4s | %8s %8s %6s | %8s %8s %6s | %8s %8s\n' document row cores \
  "ours s" "peer s" "x" "ours cpu" "peer cpu" "x" "ours MiB" "peer MiB"
for doc in "${documents[@]}"; do
  for row in export search find redact split; do
    [ -z "$only" ] || [ "$only" = "$row" ] || continue
    ours=$(ours_cmd "$row" "$doc")
    peer=$(peer_cmd "$row" "$doc")
    for pin in all one; do
      : >"$work/ours.times"
      : >"$work/peer.times"
      for _ in $(seq "$runs"); do
        timed "$pin" "$ours" >>"$work/ours.times"
        timed "$pin" "$peer" >>"$work/peer.times"
      done
      ow=$(cut -d' ' -f1 "$work/ours.times" | median)
      pw=$(cut -d' ' -f1 "$work/peer.times" | median)
      oc=$(cut -d' ' -f2 "$work/ours.times" | median)
      pc=$(cut -d' ' -f2 "$work/peer.times" | median)
      om=$(cut -d' ' -f3 "$work/ours.times" | sort -g | tail -1)
      pm=$(cut -d' ' -f3 "$work/peer.times" | sort -g | tail -1)
      awk -v d="$(basename "$doc" .pdf)" -v r="$row" -v c="$pin" -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" \
        -v om="$om" -v pm="$pm" 'BEGIN {
          printf "%-22s %-7s %-4s | %8.2f %8.2f %5.2fx | %8.2f %8.2f %5.2fx | %8.0f %8.0f\n",
            d, r, c, ow, pw, (pw > 0 ? ow / pw : 0), oc, pc, (pc > 0 ? oc / pc : 0), om / 1024, pm / 1024 }'
    done
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
