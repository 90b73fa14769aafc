#!/usr/bin/env bash
# qzs-sheets --print on the private CUPS (the cups_queue fixture), the print-mode dialog's direct
# road: my phone book on a driver's queue (the job asks for its first page's paper, under the
# system's job name) and on a printer that refuses the document (印刷エラーです。 on stderr, exit 1,
# no job left in the queue).
#   sheets_print_test.sh QZS-SHEETS LAYOUT-DIR STATE-ENV
set -euo pipefail
sheets=$1 layouts=$2
# shellcheck disable=SC1090
. "$3"
export CUPS_SERVER
fail() { echo "FAIL: $*" >&2; exit 1; }
received() { ls "$QZS_CUPS_OUT" | wc -l; }
last() { ls "$QZS_CUPS_OUT"/*.pdf | tail -n 1; }

before=$(received)
LPDEST=$QZS_CUPS_DRIVER "$sheets" --start-dir "$layouts" --kind 2 --print </dev/null >/dev/null ||
    fail "printing on the driver's queue"
for _ in $(seq 200); do [ "$(received)" -gt "$before" ] && break; sleep 0.05; done
[ "$(received)" -gt "$before" ] || fail "nothing arrived"
sleep 0.2
attrs=$(cat "$QZS_CUPS_ATTRS/$(basename "$(last)" .pdf).env")
grep -qx "IPP_JOB_NAME=MX-QzS ｼｽﾃﾑﾃﾞｰﾀ" <<<"$attrs" || fail "job name: $attrs"
# The sheets are A4 turned; the job asks for the driver's A4 (595 x 842 points).
size=$(pdfinfo -f 1 -l 1 "$(last)" | awk '/^Page +1 size:/ {printf "%.0fx%.0f", $4, $6}')
[ "$size" = 842x595 ] || fail "A4 sheets turned: $size"
grep -q "^IPP_MEDIA_COL=.*x-dimension=20990 y-dimension=29704" <<<"$attrs" || fail "paper: $attrs"

set +e
err=$(LPDEST=$QZS_CUPS_RASTER "$sheets" --start-dir "$layouts" --kind 2 --print </dev/null 2>&1 >/dev/null)
code=$?
set -e
[ $code = 1 ] || fail "the refused document: exit $code"
grep -q "印刷エラーです。" <<<"$err" || fail "the refused document: $err"
[ "$(lpstat -W not-completed -o "$QZS_CUPS_RASTER" | wc -l)" = 0 ] ||
    fail "a job left: $(lpstat -o "$QZS_CUPS_RASTER")"
echo ok
