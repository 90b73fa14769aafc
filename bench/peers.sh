#!/bin/sh
# The measures that have a peer or a goal, in one run, side by side with their goals (the machine
# may be shared, so only ratios in the same run mean anything):
#   - the largest settings page filled and served per request by the program's server
#     (qzs-keypad --serve) against nginx serving the same filled bytes, "Connection: close" at 50
#     parallel clients, and a static page at 100 parallel clients, both under wrk (requests/s,
#     p99, errors: socket errors and answers other than 2xx; each side's best of three
#     alternating rounds; before the rounds, each server's answer is checked to be the page's
#     very bytes). Our server closes every
#     connection (HTTP/1.0), and so does nginx here: there is no keep-alive row, as there is no
#     keep-alive to compare. wrk runs four threads where the machine has eight cores or more:
#     with two, wrk itself was the limit (its two threads busy, both servers' threads not), and
#     the rows measured the client, each side within its noise of the other;
#   - the data sheets to PDF end to end (qzs-sheets --pdf, 85 pages) against hb-view setting the
#     same text with the same font into a PDF, by instructions (callgrind) and by time, with the
#     font streams' cache cold and warm, the instructions of a 6-page kind's font streams, and
#     beside it the cost per Invoke of the probes of a host's memory;
#   - the viewer's memory per page with 1,000, 10,000 and 50,000 pages, and the time to open
#     10,000 (qzs-report k3v-render, which opens the whole file in the viewer); a file of
#     100,000 pages written (the writer's peak memory) and its last page opened;
#   - qzs-ttfsubset against hb-subset (glyph numbers not kept), end to end, for 100 and 7,000
#     characters of the font;
#   - the keypad interpreter: a command string and a data file saved and loaded, by time and by
#     instructions, a start-up's image, the largest page filled, the dense preview painted, and
#     the tools' start: a usage error and a one-line keypad run.
# Every goal comes from bench/goals.txt; each row prints its figure beside the goal it checks,
# and the exit status is the number of goals missed. --smoke runs every row once, briefly, and
# judges none (CI runs it so that no row can stop working unseen).
# Run from the source tree after building: bench/peers.sh [--smoke] [BUILD_DIR] [SECONDS]
set -eu
smoke=
if [ "${1:-}" = --smoke ]; then smoke=1; shift; fi
build=$(cd "${1:-build/release}" && pwd)
seconds=${2:-5}
rounds=3 runs=5 reps=5 min_time=0.5 viewer_sizes="1000 10000 50000" most_pages=100000
# The smoke run's files of pages are smaller; its 10,000-page row is the same.
if [ -n "$smoke" ]; then
  seconds=1 rounds=1 runs=1 reps=1 min_time=0.01 viewer_sizes="1000 10000" most_pages=12000
fi
here=$(cd "$(dirname "$0")" && pwd)
goals=$here/goals.txt
keypad=$build/tools/qzs-keypad
sheets=$build/tools/qzs-sheets
report=$build/tools/qzs-report
ttfsubset=$build/tools/qzs-ttfsubset
pages=$build/tools/HTMLFiles
font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
for tool in wrk nginx curl hb-view hb-subset pdftotext valgrind callgrind_annotate fc-query /usr/bin/time; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "peers.sh: $tool is missing" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
work=$(mktemp -d)
# nginx started by root runs its workers as another user, to whom a folder of mktemp's is closed:
# they answered every request with a 153-byte 403, and the rows compared our pages with those.
chmod 755 "$work"
server_pid= nginx_pid=
# The static page: the filled bytes as a file of the program's own root, so that both servers
# send a file as it stands (the settings page itself is filled per request by the program).
static=qzs-peers-$$.html
cleanup() {
  exec 9>&- 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$pages/$static"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_port() {
  for _ in $(seq 100); do
    /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "peers.sh: nothing listens on $1" >&2; exit 1
}
# wrk's summary as "rate p99 errors": requests/s, the 99th percentile latency, socket errors and
# answers that were not 2xx or 3xx.
client_threads=2
[ "$(nproc)" -ge 8 ] && client_threads=4
measure() {  # url, connections, extra wrk arguments...
  url=$1 connections=$2; shift 2
  wrk -t"$client_threads" -c"$connections" -d"${seconds}s" --latency "$@" "$url" >"$work/wrk.txt" 2>&1 || true
  rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk.txt")
  p99=$(awk '$1=="99%" {print $2}' "$work/wrk.txt")
  errors=$(awk '/Socket errors/ {gsub(",",""); e += $4+$6+$8+$10}
                /Non-2xx or 3xx responses/ {e += $NF} END {print e + 0}' "$work/wrk.txt")
  echo "${rate:-0} ${p99:-?} ${errors:-0}"
}
# Of two "rate p99 errors" lines, the one with the higher rate, with both lines' errors added.
best() {
  [ -z "$1" ] && { echo "$2"; return; }
  echo "$1 $2" | awk '{ e = $3 + $6; if ($4 > $1) print $4, $5, e; else print $1, $2, e }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f%%", 100 * a / b; else print "-" }'; }

# The largest settings page of the build (the one per-request filling costs most on).
page=$(cd "$pages" && ls -S -- *_[0-9][0-9]m.html | head -n 1)
mkdir -p "$work/root" "$work/nginx"

server_port=$(free_port)
# The console serves until its input ends: its input is a FIFO this script holds open.
mkfifo "$work/input"
(cd "$build/tools" && exec "$keypad" --serve "$server_port") <"$work/input" >"$work/server.log" 2>&1 &
server_pid=$!
exec 9>"$work/input"
wait_port "$server_port"
# The bytes our server answers for the page on a fresh image, as a browser gets them, are what
# nginx serves as they stand: the page as served carries what no other road fills in (the hidden
# fields beside each entry), so a copy made any other way compares unequal work. The static page
# is the same bytes as a file of the program's own root, so that both servers send a file as it
# stands.
code=$(curl -s -o "$work/root/$page" -w '%{http_code}' "http://127.0.0.1:$server_port/$page" || true)
[ "$code" = 200 ] || { echo "peers.sh: our server answers $page with $code" >&2; exit 1; }
cp "$work/root/$page" "$work/root/$static"
cp "$work/root/$page" "$pages/$static"
page_kb=$(awk -v b="$(stat -c %s "$work/root/$page")" 'BEGIN { printf "%.1f", b / 1024 }')
nginx_port=$(free_port)
sed -e "s#@ROOT@#$work/root#g" -e "s#@PORT@#$nginx_port#g" -e "s#@DIR@#$work/nginx#g" \
  "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" </dev/null >"$work/nginx.log" 2>&1 &
nginx_pid=$!
wait_port "$nginx_port"
# Both servers must answer each measured file with the same bytes, again and again (a page
# filled per request that changed between two answers would be a fault of its own), or the rows
# compare something else.
for file in "$page" "$static"; do
  for port in "$server_port" "$nginx_port" "$server_port"; do
    code=$(curl -s -o "$work/answer" -w '%{http_code}' "http://127.0.0.1:$port/$file" || true)
    if [ "$code" != 200 ] || ! cmp -s "$work/answer" "$work/root/$file"; then
      echo "peers.sh: port $port answers $file with $code, not the page's bytes" >&2; exit 1
    fi
  done
done

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), wrk threads $client_threads${smoke:+, smoke run: no goal judged}"
missed=0
row() { printf '%-52s %12s %12s %8s  %-12s %s\n' "$@"; }
# A row judged by its goal in goals.txt: measure, program, peer, figure (in the goal's unit),
# goal name. A figure that is not a number misses its goal, in a smoke run too: the row broke.
judge() {
  [ -n "$4" ] && [ "$4" != - ] || set -- "$1" "$2" "$3" "?" "$5"
  goal_row=$(awk -v n="$5" '$1 == n { print $2, $3, $4 }' "$goals")
  if [ -z "$goal_row" ]; then echo "peers.sh: no goal $5 in $goals" >&2; exit 1; fi
  side=${goal_row%% *} rest=${goal_row#* } value=${rest%% *} unit=${rest#* }
  if ! awk -v f="$4" 'BEGIN { exit !(f ~ /^[0-9.]+([eE][-+]?[0-9]+)?$/) }'; then
    verdict="no figure"; missed=$((missed + 1))
  elif [ -n "$smoke" ]; then
    verdict="ran"
  elif awk -v f="$4" -v s="$side" -v g="$value" \
      'BEGIN { exit !(s == "<=" ? f + 0 <= g + 0 : f + 0 >= g + 0) }'; then
    verdict="met"
  else
    verdict="MISSED"; missed=$((missed + 1))
  fi
  row "$1" "$2" "$3" "$4" "$side $value $unit" "$verdict"
}
factor() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "-" }'; }
row "measure" "program" "peer" "figure" "goal" ""
for run in "$page ($page_kb KB filled), close, c50|50|$page|page_per_request" \
            "static page, close, c100|100|$static|static_page"; do
  name=${run%%|*} rest=${run#*|} connections=${rest%%|*} rest=${rest#*|}
  file=${rest%%|*} goal=${rest#*|}
  # Rounds with the two servers taking turns; each side's best round counts, and the socket
  # errors of every round are added up, so that a refused connect in any round shows.
  ours= theirs=
  for round in $(seq "$rounds"); do
    ours=$(best "$ours" "$(measure "http://127.0.0.1:$server_port/$file" "$connections" -H "Connection: close")")
    theirs=$(best "$theirs" "$(measure "http://127.0.0.1:$nginx_port/$file" "$connections" -H "Connection: close")")
  done
  judge "$name req/s (nginx)" "${ours%% *}" "${theirs%% *}" "$(factor "${ours%% *}" "${theirs%% *}")" "$goal"
  row "  p99, errors" "$(echo "$ours" | cut -d' ' -f2,3)" "$(echo "$theirs" | cut -d' ' -f2,3)" "" "" ""
done
exec 9>&-
kill "$server_pid" "$nginx_pid" 2>/dev/null || true
wait 2>/dev/null || true
server_pid= nginx_pid=

# The sheets: our whole road, then hb-view on the text the PDF holds, same font, same run. By
# instructions (callgrind counts what each program executes, whatever else the machine does),
# then by time: each side runs several times and its fastest run counts. Our side with the
# font streams' cache cold (emptied before each run) and warm (kept from the run before), in a
# cache folder of this run's own.
export XDG_CACHE_HOME="$work/cache"
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
us_now() { echo $(( $(date +%s%N) / 1000 )); }
# The instructions a command executes, or nothing when it fails (its row then has no figure).
instructions() {  # command...
  counted=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null) ||
    return 0
  echo "$counted" | awk '/Collected :/ { print $NF }'
}
sheets_pdf() {  # output, kind arguments...
  out=$1; shift
  printf '' | "$sheets" --start-dir "$build/tools" "$@" --pdf "$out" >/dev/null
}
hb_view() {  # text, output
  hb-view --output-format=pdf --font-file="$font" --font-size=10 --text-file="$1" --output-file="$2"
}
# The fastest of the runs of a command, in microseconds (its output and errors dropped).
fastest() {
  best_us=
  for _ in $(seq "$runs"); do
    start=$(us_now)
    "$@" </dev/null >/dev/null 2>&1 || true
    took=$(( $(us_now) - start ))
    if [ -z "$best_us" ] || [ "$took" -lt "$best_us" ]; then best_us=$took; fi
  done
  echo "$best_us"
}
for kind in all 2; do
  if [ "$kind" = all ]; then pages_label="85 pages" args= goal_i=sheets_85_instructions goal_t=
  else pages_label="kind 2, 6 pages" args="--kind 2" goal_i=sheets_6_instructions goal_t=sheets_6_time; fi
  # A road that fails leaves its rows without a figure (each then counts as missed) and the
  # script goes on to the next.
  rm -f "$work/sheets.pdf" "$work/sheets.txt"
  # shellcheck disable=SC2086
  sheets_pdf "$work/sheets.pdf" $args || true
  pdftotext -layout "$work/sheets.pdf" "$work/sheets.txt" 2>/dev/null || true
  theirs=$(instructions hb-view --output-format=pdf --font-file="$font" --font-size=10 \
    --text-file="$work/sheets.txt" --output-file="$work/hb-cg.pdf")
  for cache in cold warm; do
    [ "$cache" = cold ] && rm -rf "$work/cache"
    # shellcheck disable=SC2086
    ours=$(instructions "$sheets" --start-dir "$build/tools" $args --pdf "$work/sheets-cg.pdf")
    if [ "$cache" = warm ]; then
      judge "sheets to PDF, $pages_label, instructions, warm (hb-view)" "$ours" "$theirs" \
        "$(factor "$ours" "$theirs")" "$goal_i"
    else
      row "sheets to PDF, $pages_label, instructions, cold (hb-view)" "$ours" "$theirs" \
        "$(factor "$ours" "$theirs")" "" ""
    fi
  done
  theirs=$(fastest hb_view "$work/sheets.txt" "$work/hb.pdf")
  for cache in cold warm; do
    ours=
    for _ in $(seq "$runs"); do
      [ "$cache" = cold ] && rm -rf "$work/cache"
      start=$(us_now)
      # shellcheck disable=SC2086
      sheets_pdf "$work/sheets.pdf" $args || { ours=; break; }
      took=$(( $(us_now) - start ))
      if [ -z "$ours" ] || [ "$took" -lt "$ours" ]; then ours=$took; fi
    done
    if [ "$cache" = warm ] && [ -n "$goal_t" ]; then
      judge "sheets to PDF, $pages_label, us, warm (hb-view)" "${ours:-?}" "$theirs" \
        "$(factor "${ours:-0}" "$theirs")" "$goal_t"
    else
      row "sheets to PDF, $pages_label, us, $cache (hb-view)" "$ours" "$theirs" \
        "$(factor "$ours" "$theirs")" "" ""
    fi
  done
done
# The embedded fonts' streams of the 6-page kind, cold and then warm: the instructions spent
# inside the font file's deflating (callgrind, inclusive).
rm -rf "$work/cache"
for cache in cold warm; do
  printf '' | valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$sheets" \
    --start-dir "$build/tools" --kind 2 --pdf "$work/kind2.pdf" >/dev/null 2>&1
  streams=$(callgrind_annotate --inclusive=yes "$work/cg.out" 2>/dev/null |
    awk '/kp::DeflateFontFile/ { gsub(",", "", $1); print $1; exit }')
  row "  kind 2, font streams, M instructions, $cache" \
    "$(awk -v n="${streams:-0}" 'BEGIN { printf "%.1f", n / 1e6 }')" "" "" "" ""
done
unset XDG_CACHE_HOME
# A sheet tool's start and end with nothing done: its usage error against hb-view's version.
ours=$(fastest "$sheets" --no-such-option)
theirs=$(fastest hb-view --version)
judge "qzs-sheets usage error, us (hb-view --version)" "$ours" "$theirs" "$(factor "$ours" "$theirs")" \
  sheet_usage_error
# Beside the sheets: what the probes of a host's memory cost one Invoke (bench_invoke_probes, CPU
# ns): a method of two arguments, one a string, with the result in a host's heap, against the
# same call on the road without the probes that the report interface library takes for the
# sheets above.
probes=$build/bench/bench_invoke_probes
probed= trusted=
if [ -x "$probes" ]; then
  "$probes" --benchmark_format=csv --benchmark_min_time="$min_time" \
    --benchmark_filter=MethodWithString 2>/dev/null >"$work/probes.csv"
  probed=$(awk -F, '$1 ~ /MethodWithString\/1"$/ {printf "%.0f", $4}' "$work/probes.csv")
  trusted=$(awk -F, '$1 ~ /MethodWithString\/2"$/ {printf "%.0f", $4}' "$work/probes.csv")
fi
judge "Invoke with probes, ns (without)" "${probed:-?}" "${trusted:-?}" \
  "$(awk -v n="${probed:-?}" 'BEGIN { if (n ~ /^[0-9]+$/) printf "%.3f", n / 1000; else print "?" }')" \
  probed_invoke

# The viewer: the whole file opened in it (every page recorded in its page list), then one page
# drawn. Memory is the peak resident size; per page is the growth over 1,000 pages divided by the
# pages added, and at 1,000 the whole size divided by the pages.
rss_1k= open_10k=
for pages_n in $viewer_sizes; do
  "$report" k3v-write "$work/view.k3v" --sample "$pages_n" >/dev/null 2>&1
  /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    "$report" k3v-render "$work/view.k3v" 1 "$work/view.png" >/dev/null 2>&1
  read -r seconds_taken kb <"$work/time.txt"
  if [ -z "$rss_1k" ]; then
    rss_1k=$kb
    per=$(awk -v k="$kb" -v n="$pages_n" 'BEGIN { printf "%.0f", k * 1024 / n }')
  else
    per=$(awk -v k="$kb" -v b="$rss_1k" -v n="$pages_n" 'BEGIN { printf "%.0f", (k - b) * 1024 / (n - 1000) }')
  fi
  row "viewer, $pages_n pages: peak MB, B/page" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$per" "" "" ""
  if [ "$pages_n" -eq 10000 ]; then open_10k=$seconds_taken; fi
  rm -f "$work/view.k3v"
done
judge "viewer, open 10,000 pages, s" "${open_10k:-?}" "" "${open_10k:-?}" viewer_open_10k
# The most pages a file from disk may hold: written (the writer's peak resident size; it keeps
# some 40 bytes a page), then its last page opened in the viewer.
/usr/bin/time -f "%e %M" -o "$work/time.txt" \
  "$report" k3v-write "$work/view.k3v" --sample "$most_pages" >/dev/null 2>&1
read -r write_s write_kb <"$work/time.txt"
opened=refused
/usr/bin/time -f "%e %M" -o "$work/time.txt" \
  "$report" k3v-render "$work/view.k3v" "$most_pages" "$work/view.png" >/dev/null 2>&1 && opened=opens
read -r render_s _ <"$work/time.txt"
rm -f "$work/view.k3v"
row "k3v-write, $most_pages pages: peak MB, s" "$(awk -v k="$write_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$write_s" "" "" ""
row "  its last page in the viewer, s ($opened)" "$render_s" "" "" "" ""

# The subsetter, end to end as a user runs each: 100 characters of a data sheet and 7,000 of
# the font's own, against hb-subset without --retain-gids (its quicker road). Fastest of the
# runs. Characters, not bytes: cut counts the bytes of UTF-8, three to a kana or kanji.
/usr/bin/python3 -c '
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\n", "").replace("\r", "")
sys.stdout.write(text[:100])' "$here/../tests/fixtures/fonts/datasheet.txt" >"$work/chars100.txt"
fc-query --format='%{charset}\n' "$font" | /usr/bin/python3 -c '
import sys
chars = []
for part in sys.stdin.read().split():
    lo, _, hi = part.partition("-")
    for c in range(int(lo, 16), int(hi or lo, 16) + 1):
        if c >= 0x3000 and len(chars) < 7000:
            chars.append(chr(c))
sys.stdout.write("".join(chars))' >"$work/chars7000.txt"
for chars in 100 7000; do
  ours=$(fastest "$ttfsubset" "$font" "$work/chars$chars.txt" "$work/qzs.ttf")
  theirs=$(fastest hb-subset --font-file="$font" --text-file="$work/chars$chars.txt" \
    --output-file="$work/hb.ttf")
  row "qzs-ttfsubset, $chars characters, us (hb-subset)" "$ours" "$theirs" "$(factor "$ours" "$theirs")" "" ""
done

# The keypad interpreter, which the installer waits on, and what a start-up and a settings page
# cost, against their goals (no peer). The benchmarks' CPU time, median of the repetitions; beside
# the command string and the save + load, the instructions they execute (callgrind), which a
# loaded machine does not move: a time over its goal with its instructions under theirs is the
# machine's.
bench_figure() {  # program, filter [, repetitions [, column]]: the CPU time (or the column:
  # 3 is the real time) in the benchmark's unit, median of the repetitions, or nothing
  [ -x "$1" ] || return 0
  "$1" --benchmark_format=csv --benchmark_filter="$2" --benchmark_repetitions="${3:-$reps}" \
    --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
    2>/dev/null | awk -F, -v c="${4:-4}" '$1 ~ /^"/ && $c != "" {
        if ($1 ~ /_median"$/) m = $c; else if (f == "") f = $c }
      END { v = (m != "" ? m : f); if (v != "") printf "%.3f", v }'
}
# Instructions a call of FUNCTION executes, callees included, over the calls the benchmark's loop
# makes (callgrind collects only inside the functions named; a call from outside them counts).
per_call() {  # program, filter, function counted, functions collected...
  [ -x "$1" ] || return 0
  program=$1 filter=$2 counted=$3; shift 3
  toggles=
  for f in "$@"; do toggles="$toggles --toggle-collect=$f"; done
  # shellcheck disable=SC2086
  (set -f; valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$work/per-call.out" $toggles "$program" --benchmark_filter="$filter" \
    --benchmark_min_time="$min_time" >/dev/null 2>&1) || return 0
  awk -v c="$counted" '
    /^fn=/ { inside = index($0, c) > 0 }
    /^cfn=/ { callee = index($0, c) > 0 }
    /^calls=/ { if (callee && !inside) { split($1, a, "="); n += a[2] } callee = 0 }
    /^(summary|totals):/ { total = $2 }
    END { if (n > 0) printf "%.0f", total / n }' "$work/per-call.out"
}
keypad_bench=$build/bench/bench_keypad
data_file_bench=$build/bench/bench_data_file
v=$(bench_figure "$keypad_bench" 'RunCommandMix$')
judge "command string, CPU ns" "${v:-?}" "" "${v:-?}" command_string
v=$(per_call "$keypad_bench" 'RunCommandMix$' 'qzs::RunCommand(' 'qzs::RunCommand(*')
judge "command string, instructions" "${v:-?}" "" "${v:-?}" command_string_instructions
v=$(bench_figure "$data_file_bench" 'SaveAndLoadDataSettingFile$')
judge "data file save + load, CPU ms" "${v:-?}" "" "${v:-?}" save_load
v=$(per_call "$data_file_bench" 'SaveAndLoadDataSettingFile$' 'qzs::SaveDataFile(' \
  'qzs::SaveDataFile(*' 'qzs::LoadDataFile(*')
judge "data file save + load, instructions" "${v:-?}" "" "${v:-?}" save_load_instructions
v=$(bench_figure "$build/bench/bench_init_image" 'InitDataImage$')
judge "InitDataImage, CPU us" "${v:-?}" "" "${v:-?}" init_image
# The page as the server fills it for a browser (its template kept, each control's value beside
# it), which is what a request waits for; the console's fill reads its template anew each time.
v=$(bench_figure "$build/bench/bench_forms" 'FillLargestServedPage$')
judge "largest page filled as served, CPU us" "${v:-?}" "" "${v:-?}" page_fill
# Storing phone-book rows: what one row of a post of 6, 60 and 600 rows cost, which must not grow
# with the rows the post holds.
for rows in 6 60 600; do
  v=$(bench_figure "$build/bench/bench_forms" "StorePhoneBookRows/$rows\$")
  v=$(awk -v t="$v" -v n="$rows" 'BEGIN { if (t != "") printf "%.2f", t / n }')
  judge "phone-book rows, $rows a post, CPU us a row" "${v:-?}" "" "${v:-?}" phone_book_row
done
# The first paint is one sample of one process (only the first paint is a first), timed by the
# clock; the repaint by CPU time.
v=$(bench_figure "$build/bench/bench_preview_paint" 'DensePageFirstPaint' 1 3)
judge "dense preview, first paint, ms" "${v:-?}" "" "${v:-?}" dense_preview
v=$(bench_figure "$build/bench/bench_preview_paint" 'DensePageRepaint$')
judge "dense preview, repaint, CPU ms" "${v:-?}" "" "${v:-?}" dense_preview
# The keypad console's start: one line run against its own usage error (start and end alone).
keypad_line() { (cd "$build/tools" && printf '*002#\n' | "$keypad"); }
ours=$(fastest keypad_line)
theirs=$(fastest "$keypad" --no-such-option)
judge "qzs-keypad, one line, us (its usage error)" "$ours" "$theirs" "$(factor "$ours" "$theirs")" \
  keypad_one_line

echo "goals missed: $missed"
exit "$missed"
