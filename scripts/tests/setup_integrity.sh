#!/usr/bin/env bash
# Set-up must refuse a PDFium archive whose integrity does not match, and
# accept the real one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/package"
echo "not pdfium" > "$tmp/package/libpdfium.so"
tar -czf "$tmp/tampered.tgz" -C "$tmp" package
if "$root/scripts/setup" --verify-pdfium "$tmp/tampered.tgz" 2>"$tmp/err"; then
  echo "FAIL: a tampered archive was accepted"
  exit 1
fi
grep -q "refusing PDFium archive" "$tmp/err" || { echo "FAIL: unclear message: $(cat "$tmp/err")"; exit 1; }

real=$(find "$root/.cache/pdfium" -maxdepth 1 -name '*.tgz' -print -quit 2>/dev/null || true)
if [ -n "$real" ]; then
  "$root/scripts/setup" --verify-pdfium "$real" || { echo "FAIL: the real archive was refused"; exit 1; }
fi
echo "ok"
