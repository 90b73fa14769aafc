#!/usr/bin/env bash
# qzs-report k3v-view printing a saved file of five pages from the viewer's own print button, on
# the private X display with the private CUPS as the system's printers: the walker preloaded into
# the tool clicks the print button, OK in the range dialog (all pages) and OK in the printer
# selection (the default queue), then leaves. The queue must receive one document of five pages.
#   k3v_view_print_test.sh QZS-REPORT WALKER.so CUPS-ENV X-ENV
set -euo pipefail
tool=$1 walker=$2
# shellcheck disable=SC1090
. "$3"
# shellcheck disable=SC1090
. "$4"
export CUPS_SERVER QZS_CUPS_OUT DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/log" ] && cat "$work/log" >&2; exit 1; }

received() { ls "$QZS_CUPS_OUT" | grep -c '\.pdf$' || true; }

"$tool" k3v-write "$work/five" --sample 5 >/dev/null
before=$(received)
timeout 150 env QT_QPA_PLATFORM=xcb LD_PRELOAD="$walker" "$tool" k3v-view "$work/five.k3v" \
    >"$work/log" 2>&1 || fail "the viewer ended with $?"
grep -q "message box" "$work/log" && fail "the road was refused"
for _ in $(seq 100); do [ "$(received)" -gt "$before" ] && break; sleep 0.1; done
[ "$(received)" -eq $((before + 1)) ] || fail "$(( $(received) - before )) documents arrived, want 1"
doc=$(ls -t "$QZS_CUPS_OUT"/*.pdf | head -n 1)
pages=$(pdfinfo "$doc" | awk '/^Pages:/ {print $2}')
[ "$pages" = 5 ] || fail "$doc has $pages pages, want 5"
for n in 1 2 3 4 5; do
    pdftotext "$doc" - | grep -q "ページ$n" || fail "page $n's text is not in the document"
done
