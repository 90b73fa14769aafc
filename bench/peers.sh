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
#   - the keypad interpreter: a command string and a data file saved and loaded, against goals.
# Run from the source tree after building: bench/peers.sh [BUILD_DIR] [SECONDS]
set -eu
build=$(cd "${1:-build/release}" && pwd)
seconds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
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
# The bytes the program serves for the page on a fresh image, for nginx to serve as they stand.
(cd "$build/tools" && echo "FILL $page $work/root/$page" | "$keypad" >/dev/null)
cp "$work/root/$page" "$work/root/$static"
cp "$work/root/$page" "$pages/$static"
page_kb=$(awk -v b="$(stat -c %s "$work/root/$page")" 'BEGIN { printf "%.1f", b / 1024 }')

server_port=$(free_port)
# The console serves until its input ends: its input is a FIFO this script holds open.
mkfifo "$work/input"
(cd "$build/tools" && exec "$keypad" --serve "$server_port") <"$work/input" >"$work/server.log" 2>&1 &
server_pid=$!
exec 9>"$work/input"
nginx_port=$(free_port)
sed -e "s#@ROOT@#$work/root#g" -e "s#@PORT@#$nginx_port#g" -e "s#@DIR@#$work/nginx#g" \
  "$here/nginx.conf.in" >"$work/nginx/nginx.conf"
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" </dev/null >"$work/nginx.log" 2>&1 &
nginx_pid=$!
wait_port "$server_port"
wait_port "$nginx_port"
# Both servers must answer each measured file with its bytes as they stand, or the rows compare
# something else.
for file in "$page" "$static"; do
  for port in "$server_port" "$nginx_port"; do
    code=$(curl -s -o "$work/answer" -w '%{http_code}' "http://127.0.0.1:$port/$file" || true)
    if [ "$code" != 200 ] || ! cmp -s "$work/answer" "$work/root/$file"; then
      echo "peers.sh: port $port answers $file with $code, not the page's bytes" >&2; exit 1
    fi
  done
done

echo "cores $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg), wrk threads $client_threads"
row() { printf '%-46s %13s %13s %8s  %s\n' "$@"; }
row "measure" "program" "peer" "ratio" "goal"
for spec in "$page ($page_kb KB filled), close, c50|50|$page|>= 50% of nginx" \
            "static page, close, c100|100|$static|>= 120% of nginx, no errors"; do
  name=${spec%%|*} rest=${spec#*|} connections=${rest%%|*} rest=${rest#*|}
  file=${rest%%|*} goal=${rest#*|}
  # Three rounds, the two servers taking turns; each side's best round counts, and the socket
  # errors of every round are added up, so that a refused connect in any round shows.
  ours= theirs=
  for round in 1 2 3; do
    ours=$(best "$ours" "$(measure "http://127.0.0.1:$server_port/$file" "$connections" -H "Connection: close")")
    theirs=$(best "$theirs" "$(measure "http://127.0.0.1:$nginx_port/$file" "$connections" -H "Connection: close")")
  done
  row "$name req/s" "${ours%% *}" "${theirs%% *}" "$(ratio "${ours%% *}" "${theirs%% *}")" "$goal"
  row "  p99, errors" "$(echo "$ours" | cut -d' ' -f2,3)" "$(echo "$theirs" | cut -d' ' -f2,3)" "" ""
done
exec 9>&-
kill "$server_pid" "$nginx_pid" 2>/dev/null || true
wait 2>/dev/null || true
server_pid= nginx_pid=

# The sheets: our whole road, then hb-view on the text the PDF holds, same font, same run. By
# instructions (callgrind counts what each program executes, whatever else the machine does),
# then by time: each side runs five times and its fastest run counts. Our side twice: with the
# font streams' cache cold (emptied before each run) and warm (kept from the run before), in a
# cache folder of this run's own.
export XDG_CACHE_HOME="$work/cache"
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
instructions() {  # command...
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
    awk '/Collected :/ { print $NF }'
}
sheets_pdf() {  # output, kind arguments...
  out=$1; shift
  printf '' | "$sheets" --start-dir "$build/tools" "$@" --pdf "$out" >/dev/null
}
sheets_pdf "$work/sheets.pdf"
pdftotext -layout "$work/sheets.pdf" "$work/sheets.txt"
hb_view() {
  hb-view --output-format=pdf --font-file="$font" --font-size=10 --text-file="$work/sheets.txt" \
    --output-file="$work/hb.pdf"
}
factor_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
theirs=$(instructions hb-view --output-format=pdf --font-file="$font" --font-size=10 \
  --text-file="$work/sheets.txt" --output-file="$work/hb-cg.pdf")
for cache in cold warm; do
  [ "$cache" = cold ] && rm -rf "$work/cache"
  ours=$(instructions "$sheets" --start-dir "$build/tools" --pdf "$work/sheets-cg.pdf")
  row "sheets to PDF, instructions, cache $cache (hb-view)" "$ours" "$theirs" "$(factor_of "$ours" "$theirs")" "<= 1.5x"
done
theirs=
for round in 1 2 3 4 5; do
  start=$(ms_now)
  hb_view
  took=$(( $(ms_now) - start ))
  if [ -z "$theirs" ] || [ "$took" -lt "$theirs" ]; then theirs=$took; fi
done
for cache in cold warm; do
  ours=
  for round in 1 2 3 4 5; do
    [ "$cache" = cold ] && rm -rf "$work/cache"
    start=$(ms_now)
    sheets_pdf "$work/sheets.pdf"
    took=$(( $(ms_now) - start ))
    if [ -z "$ours" ] || [ "$took" -lt "$ours" ]; then ours=$took; fi
  done
  row "sheets to PDF, ms, cache $cache (hb-view)" "$ours" "$theirs" "$(factor_of "$ours" "$theirs")" ""
done
# The embedded fonts' streams of a 6-page kind (kind 2), cold and then warm: the instructions
# spent inside the font file's deflating (callgrind, inclusive).
rm -rf "$work/cache"
for cache in cold warm; do
  printf '' | valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$sheets" \
    --start-dir "$build/tools" --kind 2 --pdf "$work/kind2.pdf" >/dev/null 2>&1
  streams=$(callgrind_annotate --inclusive=yes "$work/cg.out" 2>/dev/null |
    awk '/kp::DeflateFontFile/ { gsub(",", "", $1); print $1; exit }')
  row "  kind 2 (6 pages), font streams, M instructions, cache $cache" \
    "$(awk -v n="${streams:-0}" 'BEGIN { printf "%.1f", n / 1e6 }')" "" "" "warm <= 150"
done
unset XDG_CACHE_HOME
# Beside the sheets: what the probes of a host's memory cost one Invoke (bench_invoke_probes, CPU
# ns): a method of two arguments, one a string, with the result in a host's heap, against the
# same call on the road without the probes that the report interface library takes for the
# sheets above.
probes=$build/bench/bench_invoke_probes
if [ -x "$probes" ]; then
  "$probes" --benchmark_format=csv --benchmark_min_time=0.2 \
    --benchmark_filter=MethodWithString 2>/dev/null >"$work/probes.csv"
  probed=$(awk -F, '$1 ~ /MethodWithString\/1"$/ {printf "%.0f", $4}' "$work/probes.csv")
  trusted=$(awk -F, '$1 ~ /MethodWithString\/2"$/ {printf "%.0f", $4}' "$work/probes.csv")
  row "  Invoke, ns (with / without probes)" "${probed:-?}" "${trusted:-?}" \
    "+$(( ${probed:-0} - ${trusted:-0} ))" "the sheets take the road without"
fi

# The viewer: the whole file opened in it (every page recorded in its page list), then one page
# drawn. Memory is the peak resident size; per page is the growth over 1,000 pages divided by the
# pages added, and at 1,000 the whole size divided by the pages.
rss_1k=
for pages_n in 1000 10000 50000; do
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
  row "viewer, $pages_n pages: peak MB, B/page" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$per" "" "per page: the record and its strings"
  if [ "$pages_n" -eq 10000 ]; then open_10k=$seconds_taken; fi
  rm -f "$work/view.k3v"
done
row "viewer, open 10,000 pages, s" "$open_10k" "" "" "<= 1.5 s"
# The most pages a file from disk may hold: written (the writer's peak resident size; it keeps
# some 40 bytes a page), then its last page opened in the viewer.
/usr/bin/time -f "%e %M" -o "$work/time.txt" \
  "$report" k3v-write "$work/view.k3v" --sample 100000 >/dev/null 2>&1
read -r write_s write_kb <"$work/time.txt"
opened=refused
/usr/bin/time -f "%e %M" -o "$work/time.txt" \
  "$report" k3v-render "$work/view.k3v" 100000 "$work/view.png" >/dev/null 2>&1 && opened=opens
read -r render_s _ <"$work/time.txt"
rm -f "$work/view.k3v"
row "k3v-write, 100,000 pages: peak MB, s" "$(awk -v k="$write_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$write_s" "" "per page: the record and its strings"
row "  its page 100,000 in the viewer, s" "$render_s" "" "" "$opened"

# The subsetter, end to end as a user runs each: 100 characters of a data sheet and 7,000 of
# the font's own, against hb-subset without --retain-gids (its quicker road). Fastest of five.
# Characters, not bytes: cut counts the bytes of UTF-8, three to a kana or kanji.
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
  ours= theirs=
  for round in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$ttfsubset" "$font" "$work/chars$chars.txt" "$work/qzs.ttf" 2>/dev/null
    took=$(( ($(date +%s%N) - start) / 1000 ))
    if [ -z "$ours" ] || [ "$took" -lt "$ours" ]; then ours=$took; fi
    start=$(date +%s%N)
    hb-subset --font-file="$font" --text-file="$work/chars$chars.txt" --output-file="$work/hb.ttf"
    took=$(( ($(date +%s%N) - start) / 1000 ))
    if [ -z "$theirs" ] || [ "$took" -lt "$theirs" ]; then theirs=$took; fi
  done
  row "qzs-ttfsubset, $chars characters, us (hb-subset)" "$ours" "$theirs" "$(ratio "$ours" "$theirs")" "<= 100% of hb-subset"
done

# The keypad interpreter, which the installer waits on, against its goals (no peer): a command
# string of bench_keypad's mix of stores, shows, re-entries and refusals, and a whole data file
# saved and loaded again (bench_data_file, the replay of every record each way). Median of five.
keypad_bench=$build/bench/bench_keypad
data_file_bench=$build/bench/bench_data_file
if [ -x "$keypad_bench" ] && [ -x "$data_file_bench" ]; then
  "$keypad_bench" --benchmark_format=csv --benchmark_filter='RunCommandMix$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null >"$work/keypad.csv"
  string_ns=$(awk -F, '$1 ~ /_median"$/ {printf "%.0f", $4}' "$work/keypad.csv")
  row "command string, CPU ns" "${string_ns:-?}" "" "" "<= 100"
  "$data_file_bench" --benchmark_format=csv --benchmark_filter='SaveAndLoadDataSettingFile$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null >"$work/file.csv"
  file_ms=$(awk -F, '$1 ~ /_median"$/ {printf "%.2f", $4}' "$work/file.csv")
  row "data file save + load, CPU ms" "${file_ms:-?}" "" "" "<= 3"
fi
