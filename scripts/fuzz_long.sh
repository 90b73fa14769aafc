#!/usr/bin/env bash
# Long fuzzing outside CI: every fuzz target (or those named) for N minutes, starting from its
# committed corpus and seeds; what the run found is then merged into tests/fuzz/corpus/<target>,
# minimized (libFuzzer's merge keeps only inputs that add an edge, over the seeds' own), so that
# CI's short runs start from the coverage long runs reached.
#   scripts/fuzz_long.sh MINUTES [TARGET...]
# QZS_FUZZ_TREE   the sanitizer tree with the targets (build/asan, as scripts/qzs.sh test builds it)
# QZS_FUZZ_JOBS   targets run at once (2)
# QZS_FUZZ_KEEP   the largest input kept in the committed corpus, in bytes (16384); larger ones
#                 stay out of the clone, whatever they cover
# Findings (crash-*, leak-*, timeout-*, oom-*) are left in the tree's fuzz-long/<target>/ and the
# script fails. Once its fault is fixed, a finding is committed to tests/fuzz/regressions/<target>,
# apart from the corpus, so that no later merge drops it; its target's ctest row replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
minutes=${1:?usage: $0 MINUTES [TARGET...]}
shift
tree=${QZS_FUZZ_TREE:-build/asan}
jobs=${QZS_FUZZ_JOBS:-2}
keep=${QZS_FUZZ_KEEP:-16384}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$tree"/tests/fuzz/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && targets+=("$(basename "$f")")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $tree (build it with -DQZS_FUZZ=ON)" >&2; exit 1; }

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

one() {
  local name=$1 exe=$tree/tests/fuzz/$1
  local work=$tree/fuzz-long/$name corpus=tests/fuzz/corpus/$name seeds=tests/fuzz/seeds/$name
  mkdir -p "$work/found" "$corpus" "$seeds"
  local start end
  start=$("$exe" -runs=0 "$corpus" "$seeds" 2>&1 | grep -oE 'INITED cov: [0-9]+ ft: [0-9]+' | tail -n 1)
  if ! "$exe" -max_total_time=$((minutes * 60)) -print_final_stats=1 \
       -artifact_prefix="$work/" "$work/found" "$corpus" "$seeds" >"$work/run.log" 2>&1; then
    echo "$name: a finding, see $work/run.log" >&2
    return 1
  fi
  # Merge into a folder that holds the seeds already, so that only what adds to them is kept;
  # then the seeds' copies go and the new corpus takes the old one's place.
  local merged=$work/merged
  rm -rf "$merged" && mkdir -p "$merged"
  cp "$seeds"/* "$merged"/ 2>/dev/null || true
  local candidates=$work/candidates
  rm -rf "$candidates" && mkdir -p "$candidates"
  # In batches: one cp or mv a file took minutes for a run's few thousand finds. The corpus and
  # the finds apart, as one cp refuses to write a name twice (a find named as a corpus file has
  # its bytes).
  find "$corpus" -type f -size -$((keep + 1))c -exec cp -t "$candidates" {} +
  find "$work/found" -type f -size -$((keep + 1))c -exec cp -t "$candidates" {} +
  # Edges only (no hit-count buckets): an input is kept for an edge it adds, not for passing an
  # edge more often, which kept three files in four of the corpus for no new code reached.
  "$exe" -merge=1 -use_counters=0 "$merged" "$candidates" >"$work/merge.log" 2>&1
  for s in "$seeds"/*; do
    [ -e "$s" ] && rm -f "$merged/$(basename "$s")"
  done
  rm -rf "$corpus" && mkdir -p "$corpus"
  find "$merged" -type f -exec mv -t "$corpus" {} +
  end=$("$exe" -runs=0 "$corpus" "$seeds" 2>&1 | grep -oE 'INITED cov: [0-9]+ ft: [0-9]+' | tail -n 1)
  echo "$name: $(find "$corpus" -type f | wc -l) files, $(du -sb "$corpus" | cut -f1) bytes;" \
       "corpus and seeds ${start#INITED } -> ${end#INITED }"
}
export -f one
export tree minutes keep

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'one {}'
