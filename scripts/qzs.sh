#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and then either starts the program or runs every test.
#   scripts/qzs.sh run    build and start the program (korva-qzs; needs a display)
#   scripts/qzs.sh test   build and run all tests (release -Werror build, every test under ASan+UBSan,
#                         the threaded ones under TSan, then the fuzzers)
set -euo pipefail
mode=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libfreetype-dev libfontconfig-dev libcups2-dev
  clang libclang-rt-14-dev lld
  fontconfig fonts-ipafont-gothic fonts-ipafont-mincho fonts-vlgothic fonts-droid-fallback fonts-dejavu-core fonts-dejavu-extra
  poppler-data poppler-utils opentype-sanitizer python3 python3-fonttools libharfbuzz-bin qpdf valgrind
  qt6-base-dev xvfb xauth curl wrk nginx-light emf2svg libxml2-dev libxml2-utils chromium nodejs
  cups-daemon cups-client cups-ipp-utils poppler-utils dbus-daemon cups-filters cups
  ppp iproute2 time util-linux
  openbox x11-utils xdotool qt6-translations-l10n
  desktop-file-utils at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# CI sets CI=true: then a missing real component (browser, playwright-core, cupsd, Xvfb) fails the
# run instead of letting its tests skip. Elsewhere the browser tests skip and say why.
ci=false
[ "${CI:-}" = "true" ] && ci=true

# The browser tests drive Debian's Chromium through playwright-core from the npm registry (never
# a browser download of its own), at the version tests/net/node/package-lock.json pins, installed
# with npm ci outside the clone beside the compiler cache, and npm's own cache beside it, so that
# a new release cannot change a run and an unreachable registry does not stop a machine that has
# installed once.
install_node_modules() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/korva-qzs
  local dir=$cache/node lock=$root/tests/net/node/package-lock.json
  if [ -d "$dir/node_modules/playwright-core" ] && cmp -s "$lock" "$dir/package-lock.json"; then
    return 0
  fi
  local why=""
  if ! command -v npm >/dev/null; then
    why="npm is missing"
  else
    mkdir -p "$dir"
    cp "$root/tests/net/node/package.json" "$lock" "$dir/"
    (cd "$dir" && npm ci --silent --no-audit --no-fund --prefer-offline --cache "$cache/npm") ||
      why="playwright-core could not be installed from tests/net/node/package-lock.json"
  fi
  [ -z "$why" ] && return 0
  if $ci; then
    echo "$why: CI=true needs the browser tests" >&2
    return 1
  fi
  echo "$why: the browser tests will be skipped"
}

# The real components the tests start, checked up front so that CI stops before the builds.
require_components() {
  $ci || return 0
  local missing=()
  [ -x /usr/bin/chromium ] || missing+=(chromium)
  command -v node >/dev/null || missing+=(nodejs)
  [ -d "${XDG_CACHE_HOME:-$HOME/.cache}/korva-qzs/node/node_modules/playwright-core" ] ||
    missing+=(playwright-core)
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || missing+=(cupsd)
  command -v Xvfb >/dev/null || missing+=(Xvfb)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "CI=true and missing: ${missing[*]}" >&2
  return 1
}

jobs=$(nproc)
# The cache lives outside the clone so that a fresh clone on the same machine (CI) builds warm;
# CCACHE_BASEDIR makes the clone's absolute paths relative so the hits carry across clones.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/korva-qzs/ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1

configure_build() {  # dir, extra cmake args... [-- extra build args...]
  local dir=$1; shift
  local args=() build_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; build_args=("$@"); }
  cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" "${build_args[@]}"
  if command -v ccache >/dev/null; then
    echo "ccache ($dir): $(ccache --print-stats 2>/dev/null | awk -F'\t' '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m+=$2} END{if(h+m>0) printf "%d hits, %d misses, %.0f%% hit rate", h, m, 100*h/(h+m); else print "no compilations"}')"
    ccache --zero-stats >/dev/null 2>&1 || true
  fi
}

case "$mode" in
  run)
    install_missing
    configure_build build/run -DCMAKE_BUILD_TYPE=Release -DQZS_TESTS=OFF -DQZS_BENCH=OFF
    # The program runs from the folder where the build stages it with its pages and layouts;
    # that folder is its start directory. Without a display it says so (use xvfb-run).
    cd build/run/bin
    exec ./korva-qzs
    ;;
  test)
    install_missing
    install_node_modules
    require_components
    # The format gate: a line formatted otherwise than .clang-format says fails the run.
    echo "== clang-format: every C and C++ file (.clang-format)"
    scripts/lint.sh format
    echo "== Release build (warnings as errors): libraries, program, tools, benchmarks"
    # The tests are built and run once, under the sanitizers below; the release tree is here for
    # the -O2 warnings and for what only makes sense optimised (benchmarks, tools as shipped).
    configure_build build/release -DCMAKE_BUILD_TYPE=Release -DQZS_WERROR=ON -DQZS_TESTS=OFF
    # Every benchmark once, briefly: a smoke run, not a timing, so that none can rot unseen. A
    # benchmark that fails its own checks says "ERROR OCCURRED" and still exits 0.
    echo "== Benchmarks: each once, briefly"
    for b in build/release/bench/bench_*; do
      [ -x "$b" ] || continue
      if ! "$b" --benchmark_min_time=0.001 >"$b.log" 2>&1 || grep -q "ERROR OCCURRED" "$b.log"; then
        cat "$b.log"
        echo "benchmark $(basename "$b") failed" >&2
        exit 1
      fi
    done
    # The peer script once in its smoke mode: every row runs, briefly, and no goal is judged (a
    # shared CI machine's figures judge nothing), so that no row can stop working unseen; a row
    # that gives no figure fails the step.
    echo "== bench/peers.sh --smoke: every row once, no goal judged"
    bench/peers.sh --smoke build/release

    echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (clang): every test and the fuzz targets"
    export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
    # One sanitizer tree serves the tests and the fuzzers: libFuzzer needs clang and coverage
    # instrumentation of what it links, and a second tree of the same libraries for it alone cost
    # CI as much as this one. clang also compiles these files faster than GCC; GCC's -O2 warnings
    # are the release tree's above. Line tables only (-g1): the reports keep their file and line
    # for far less compile time than full debug information.
    # LLVM's linker: the two hundred test programs link in half the time GNU ld takes.
    san_flags=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
      -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
      -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
    CC=clang CXX=clang++ configure_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${san_flags[@]}" \
      -DQZS_WERROR=ON -DQZS_SANITIZE=ON -DQZS_FUZZ=ON -DQZS_BENCH=OFF
    # The lint gate: a clang-tidy finding (.clang-tidy) in any file the tree compiles fails the run.
    # A file whose inputs are listed clean in scripts/tidy-clean.keys is not checked again; every
    # other file is (scripts/tidy.py says why the list cannot let a finding through). It needs
    # only the built tree, so it runs from here to the end beside the steps below at the lowest
    # priority: it takes the cores they leave idle (tests that run one at a time, links, the last
    # fuzzer) and leaves their timing alone; its report comes at the end.
    echo "== clang-tidy: every file the sanitizer tree compiles (.clang-tidy), in the background"
    setsid nice -n 19 scripts/lint.sh tidy build/asan >build/asan/tidy.log 2>&1 &
    tidy_pid=$!
    trap 'kill -- -"$tidy_pid" 2>/dev/null || true' EXIT

    # A test whose only fault is LeakSanitizer's own tracer dying at the exit of a passed test (a
    # sanitizer fault seen on loaded machines, not a leak report) runs once more; any other
    # failure fails the step (scripts/lsan_retry.py).
    # The fuzz targets' replay rows are left to the fuzz step below, which runs every one of the
    # same inputs (corpus, seeds, regression files) as it loads them before it fuzzes.
    (cd build/asan && ctest --output-on-failure -j "$jobs" --timeout 900 -LE fuzz_replay \
      --output-junit ctest.xml) ||
      python3 scripts/lsan_retry.py build/asan build/asan/ctest.xml

    echo "== ThreadSanitizer: the tests labelled threaded"
    # The tests' CMake files mark the programs whose threads share state (qzs_add_test THREADED);
    # the target qzs_threaded builds them and the canary, and the step runs the label's tests.
    CC=clang CXX=clang++ cmake -S "$root" -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${san_flags[@]}" \
      -DQZS_WERROR=ON -DQZS_TSAN=ON -DQZS_BENCH=OFF >/dev/null
    cmake --build build/tsan -j "$jobs" --target qzs_threaded
    scripts/tsan_step.sh build/tsan

    fuzzers=()
    for f in build/asan/tests/fuzz/fuzz_*; do
      if [ -x "$f" ]; then fuzzers+=("$f"); fi
    done
    # All targets share one budget in CI, split evenly; QZS_FUZZ_SECONDS gives each target
    # that many seconds instead, for longer runs on demand. The targets run as many at a time as
    # there are cores (each is one process on one core), so the budget is the targets' seconds,
    # not the step's.
    budget=360
    if [ -n "${QZS_FUZZ_SECONDS:-}" ]; then
      seconds=$QZS_FUZZ_SECONDS
      echo "== Fuzzers (ASan+UBSan, ${seconds} s each, ${jobs} at a time)"
    else
      seconds=$(( budget / (${#fuzzers[@]} > 0 ? ${#fuzzers[@]} : 1) ))
      [ "$seconds" -ge 1 ] || seconds=1
      echo "== Fuzzers (ASan+UBSan, ${budget} s shared: ${seconds} s each for ${#fuzzers[@]} targets, ${jobs} at a time)"
    fi
    # Each target starts from its committed corpus (tests/fuzz/corpus, grown by long runs with
    # scripts/fuzz_long.sh) and its seeds; what a run finds goes to the tree's own corpus folder.
    # libFuzzer's coverage (cov: edges, ft: features) is printed once the inputs given are loaded
    # and again at the end of the target's seconds.
    fuzz_one() {  # target, seconds
      local name corpus d inputs=()
      name=$(basename "$1")
      corpus=build/asan/corpus/$name
      mkdir -p "$corpus"
      for d in "tests/fuzz/corpus/$name" "tests/fuzz/seeds/$name" "tests/fuzz/regressions/$name"; do
        [ -d "$d" ] && inputs+=("$d")
      done
      "$1" -max_total_time="$2" -print_final_stats=1 -artifact_prefix="build/asan/$name-" \
        "$corpus" "${inputs[@]}" >"build/asan/$name.log" 2>&1
    }
    status=0
    for ((first = 0; first < ${#fuzzers[@]}; first += jobs)); do
      batch=("${fuzzers[@]:first:jobs}")
      pids=()
      for f in "${batch[@]}"; do
        fuzz_one "$f" "$seconds" &
        pids+=($!)
      done
      # A batch's reports in the targets' order, each once its target is done.
      for k in "${!batch[@]}"; do
        name=$(basename "${batch[k]}")
        echo "-- $name"
        if ! wait "${pids[k]}"; then
          tail -n 60 "build/asan/$name.log"
          status=1
        else
          # Inputs a second over the whole share, seeds included; coverage at the start and end.
          awk -v s="$seconds" '
            /INITED cov:/ { for (i = 1; i < NF; i++) if ($i == "cov:" || $i == "ft:") start = start " " $i " " $(i + 1) }
            /DONE   cov:/ { for (i = 1; i < NF; i++) if ($i == "cov:" || $i == "ft:") end = end " " $i " " $(i + 1) }
            /stat::number_of_executed_units/ { n = $2 }
            END { printf "%d inputs, %d/s; loaded%s, at the end%s\n", n, n / s, start, end }' \
            "build/asan/$name.log"
        fi
      done
    done
    echo "== clang-tidy: its report"
    tidy_status=0
    wait "$tidy_pid" || tidy_status=$?
    trap - EXIT
    cat build/asan/tidy.log
    [ "$tidy_status" -eq 0 ] || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
