#!/usr/bin/env bash
# Runs the C host against the private scheduler: its environment comes from the file the
# cups_queue fixture writes. With "print" or "kpcif" (ENGINE is then the interface library) the
# document that reached the queue is checked too; "lifetime" runs the host's rows that end its
# objects from inside the engine's calls (their pages are aborted, nothing reaches the queue).
#   run_c_host.sh HOST ENGINE CONTROLS REPORT CUPS_ENV [print|kpcif|lifetime|handles]
set -euo pipefail
host=$1 engine=$2 controls=$3 report=$4 env=$5 mode=${6:-}
set -a
. "$env"
set +a
# The host counts its resident memory across 20,000 lists it frees: the sanitizer's quarantine
# would keep every freed block resident and hide whether the engine keeps them.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
before=$(ls "$QZS_CUPS_OUT" | wc -l)
"$host" "$engine" "$controls" "$report" "$work/out.pdf" $mode
case "$mode" in print|kpcif) ;; *) exit 0 ;; esac
# The three pages arrive as one document, text and all.
for _ in $(seq 1 300); do
    [ "$(ls "$QZS_CUPS_OUT" | wc -l)" -gt "$before" ] && break
    sleep 0.1
done
sleep 0.2
doc=$(ls -t "$QZS_CUPS_OUT"/* | head -n 1)
[ "$(ls "$QZS_CUPS_OUT" | wc -l)" -gt "$before" ] || { echo "FAILED: nothing printed" >&2; exit 1; }
pages=$(pdfinfo "$doc" | awk '/^Pages:/ {print $2}')
[ "$pages" = 3 ] || { echo "FAILED: $doc has $pages pages, want 3" >&2; exit 1; }
[ "$(pdftotext "$doc" - | grep -c 'KORVA C HOST')" = 3 ] ||
    { echo "FAILED: the printed text is not on every page" >&2; exit 1; }
