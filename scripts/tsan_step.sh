#!/usr/bin/env bash
# Runs the tests labelled "threaded" in a ThreadSanitizer tree, after its canary.
#   scripts/tsan_step.sh BUILD_DIR [CTEST_ARGS...]
# The canary (tests/tsan_canary.cpp) races on purpose and must be reported: without that report
# the tree is not instrumented and the silence of every test after it would mean nothing.
# Build the target qzs_threaded first: it holds the canary and every labelled program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: $0 BUILD_DIR [CTEST_ARGS...]}
shift

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

canary=$dir/tests/tsan_canary
[ -x "$canary" ] || { echo "tsan: $canary is not built" >&2; exit 1; }
if out=$("$canary" 2>&1); then
    echo "tsan: the canary ended cleanly: this tree is not built with ThreadSanitizer" >&2
    exit 1
fi
if ! grep -q 'WARNING: ThreadSanitizer: data race' <<<"$out"; then
    echo "tsan: the canary failed without a race report:" >&2
    echo "$out" >&2
    exit 1
fi
echo "-- tsan_canary: race reported, as it must be"

# A label that selects nothing would pass in silence: the step needs at least one test.
count=$(cd "$dir" && ctest -N -L '^threaded$' | awk '/^Total Tests:/ {print $3}')
if [ "${count:-0}" -eq 0 ]; then
    echo "tsan: no test carries the label threaded in $dir" >&2
    exit 1
fi
echo "-- $count tests: those labelled threaded and the fixtures they name"
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest -L '^threaded$' --output-on-failure -j "$(nproc)" --timeout 900 "$@"
