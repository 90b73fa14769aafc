#!/usr/bin/env bash
# The program installed as desktop programs are, and started as a user starts it: installed into a
# temporary prefix, its menu entry valid, the launcher started from another folder on the private
# X display; the keyboard alone walks from the top menu to a data sheet printed on the private
# CUPS queue (a PDF) and back out; the start directory is the user's own; nothing under the
# prefix changes. Then the starts that cannot go on say why in a window and end with 1: a start
# folder whose parent is read-only, one into which the layouts cannot be written (the file size
# limit), a second copy in the same folder (while the first copy's settings server answers on, and
# copies in two folders both run); a start folder that is read-only but holds its layouts starts,
# and a save into it says that it failed.
#
#   install_test.sh BUILD   (QZS_X_STATE and QZS_CUPS_STATE name the fixtures' files)
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/qzs-install.XXXXXX)
program=""
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/log" ] && sed 's/^/  program: /' "$work/log" >&2
    exit 1
}
mounts=()
others=()
cleanup() {
    for p in "$program" "${others[@]}"; do
        if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
            kill "$p" 2>/dev/null || true
            wait "$p" 2>/dev/null || true
        fi
    done
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install"
entry=$prefix/share/applications/korva-qzs.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
grep -qx "Exec=\"$prefix/bin/korva-qzs\"" "$entry" || fail "the entry does not start the launcher"
grep -qx "Icon=korva-qzs" "$entry" || fail "no icon in the entry"
[ -f "$prefix/share/icons/hicolor/128x128/apps/korva-qzs.png" ] || fail "the icon is not installed"
[ -f "$prefix/lib/korva-qzs/HTMLFiles/01hosyu.html" ] || fail "no pages beside the program"
# Read-only, as a system install is to its users: a write into the prefix fails loudly.
snapshot() {
    (cd "$prefix" && find . -printf '%p %y %m %s %T@\n' | LC_ALL=C sort &&
        find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
snapshot >"$work/before"
chmod -R a-w "$prefix"

# shellcheck disable=SC1090
. "$QZS_X_STATE"
set -a
# shellcheck disable=SC1090
. "$QZS_CUPS_STATE"
set +a
export DISPLAY
unset QT_QPA_PLATFORM
export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$work/elsewhere"
printed_before=$(find "$QZS_CUPS_OUT" -name '*.pdf' | wc -l)

cd "$work/elsewhere"
"$prefix/bin/korva-qzs" >"$work/log" 2>&1 &
program=$!

# Waits for the active window to bear the caption, then gives the keys (if any) to it.
at() {
    local caption=$1
    shift
    for _ in $(seq 300); do
        kill -0 "$program" 2>/dev/null || fail "the program ended before \"$caption\""
        if [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$caption" ]; then
            sleep 0.3
            [ "$#" = 0 ] || xdotool key --clearmodifiers "$@"
            return 0
        fi
        sleep 0.1
    done
    fail "\"$caption\" never became the active window (active: $(xdotool getactivewindow getwindowname 2>&1))"
}
# Top menu: Tab to ファイル作成; installer menu: Tab to システムデータシート印刷; the selection: its
# first sheet; the print mode: Tab twice to 印刷実行.
at "パソコンデータ設定用プログラム（Qz3/S）" Tab Return
at "工事者用メニュー" Tab Return
at "システムデータシート印刷選択" Return
at "印刷種別選択" Tab Tab Return
for _ in $(seq 600); do
    [ "$(find "$QZS_CUPS_OUT" -name '*.pdf' | wc -l)" -gt "$printed_before" ] && break
    kill -0 "$program" 2>/dev/null || fail "the program ended while printing"
    sleep 0.1
done
pdf=$(find "$QZS_CUPS_OUT" -name '*.pdf' | LC_ALL=C sort | tail -1)
[ "$(find "$QZS_CUPS_OUT" -name '*.pdf' | wc -l)" -gt "$printed_before" ] || fail "no sheet reached the printer"
text=$(pdftotext "$pdf" - 2>/dev/null) || fail "the printed file is no PDF"
[ -n "$(tr -d '[:space:]' <<<"$text")" ] || fail "the printed sheet holds no text"

# Back out with Esc, and end with Esc and Yes.
at "印刷種別選択" Escape
at "システムデータシート印刷選択" Escape
at "工事者用メニュー" Escape
at "パソコンデータ設定用プログラム（Qz3/S）" Escape
at "終了確認" Return
status=0
for _ in $(seq 300); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
wait "$program" || status=$?
program=""
[ "$status" = 0 ] || fail "the program ended with $status"

start=$XDG_DATA_HOME/korva-qzs
for layout in "$prefix/share/korva-qzs/QzSReport"/*; do
    cmp -s "$layout" "$start/QzSReport/$(basename "$layout")" || fail "layout $layout not in $start"
done
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the program wrote into the folder it was started from"
chmod -R u+w "$prefix"
snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the install changed"
echo "installed, started from another folder, printed $(basename "$pdf"), unchanged"

# Read-only for everyone, root included: a read-only mount where this test may mount one (in its
# own folder), else the folder's modes.
read_only() {
    local folder=$1
    if [ "$(id -u)" = 0 ] && mount --bind "$folder" "$folder" 2>/dev/null; then
        mounts=("$folder" "${mounts[@]}")
        mount -o remount,bind,ro "$folder" || fail "cannot remount $folder read-only"
    else
        chmod a-w "$folder"
    fi
}
# The launcher started with XDG_DATA_HOME; its pid in $program.
launch() {
    (cd "$work/elsewhere" && XDG_DATA_HOME=$1 exec "$prefix/bin/korva-qzs") >>"$work/log" 2>&1 &
    program=$!
}
# The program's end and its status.
ended_with() {
    local expected=$1 status=0
    for _ in $(seq 300); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    wait "$program" || status=$?
    program=""
    [ "$status" = "$expected" ] || fail "the program ended with $status, not $expected"
}

# The parent of the start folder cannot be written.
mkdir -p "$work/locked"
read_only "$work/locked"
launch "$work/locked/data"
at "起動エラー - $work/locked/data" Return
ended_with 1
[ ! -e "$work/locked/data" ] || fail "a start folder was made under a read-only folder"

# The layouts cannot be written whole: the file size limit (its signal ignored, as a full disk
# answers) is below every layout's size.
(
    trap '' XFSZ
    ulimit -f 16
    cd "$work/elsewhere" && XDG_DATA_HOME=$work/small exec "$prefix/bin/korva-qzs"
) >>"$work/log" 2>&1 &
program=$!
first=$(find "$prefix/share/korva-qzs/QzSReport" -type f -printf '%f\n' | LC_ALL=C sort | head -1)
at "起動エラー - $work/small/korva-qzs/QzSReport/$first" Return
ended_with 1
[ -z "$(ls -A "$work/small/korva-qzs/QzSReport")" ] || fail "a layout was left cut short"

# A read-only start folder that holds its layouts starts; a data file saved into it gets the
# save's error, not a silent success, and the folder stays as it was. Its volume has room, so the
# error cannot be the free-space one.
read_only "$start"
room=$(($(stat -f -c '%a' "$start") * $(stat -f -c '%S' "$start")))
[ "$room" -gt 1000000 ] || fail "no room on the volume of $start to tell the two errors apart"
held=$(ls -A "$start")
launch "$XDG_DATA_HOME"
at "パソコンデータ設定用プログラム（Qz3/S）" Tab Return
at "工事者用メニュー" Tab Tab Return
at "メニュー選択" Tab Tab Return
at "ファイル選択" Return
at "ファイルの保存"
xdotool type --delay 20 "$start/saved.qzdat"
xdotool key Return
at "エラー" Return
at "ファイル選択" Escape
at "メニュー選択" Escape
at "工事者用メニュー" Escape
at "パソコンデータ設定用プログラム（Qz3/S）" Escape
at "終了確認" Return
ended_with 0
[ "$(ls -A "$start")" = "$held" ] || fail "the save into the read-only $start left a file"

# The settings server's address as the program hands it to the browser: a stand-in opener on the
# programs' PATH writes it down.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
OPENER
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# The pid listening on the port of the address.
listener() {
    local port=${1#http://127.0.0.1}
    port=${port%/}
    port=${port#:}
    ss -Hltnp "sport = :${port:-80}" | grep -o 'pid=[0-9]*' | sort -u
}

# A second copy in the same folder says so and ends; the first runs on, its settings server
# answering on the same port; a copy in another folder runs beside it.
launch "$work/one"
first_copy=$program
others+=("$first_copy")
at "パソコンデータ設定用プログラム（Qz3/S）" Tab Return
at "工事者用メニュー" Tab Tab Return
at "メニュー選択" Return
for _ in $(seq 100); do
    [ -s "$work/opened" ] && break
    sleep 0.1
done
address=$(cat "$work/opened" 2>/dev/null) ||
    fail "the settings server's address never reached the browser"
[[ "$address" =~ ^http://127\.0\.0\.1(:[0-9]+)?/$ ]] || fail "not a loopback address: $address"
curl -fsS --max-time 10 -o "$work/page-before" "$address" ||
    fail "the settings server does not answer on $address"
cmp -s "$work/page-before" "$prefix/lib/korva-qzs/HTMLFiles/01hosyu.html" ||
    fail "$address does not serve the settings' first page"
[ "$(listener "$address")" = "pid=$first_copy" ] ||
    fail "$address is not the first copy's: $(listener "$address")"
launch "$work/one"
at "起動済み" Return
ended_with 1
kill -0 "$first_copy" 2>/dev/null || fail "the first copy ended with the second"
curl -fsS --max-time 10 -o "$work/page-after" "$address" ||
    fail "the first copy's settings server stopped answering on $address after the second start"
cmp -s "$work/page-before" "$work/page-after" ||
    fail "the page on $address changed with the second start"
[ "$(listener "$address")" = "pid=$first_copy" ] ||
    fail "$address is no longer the first copy's: $(listener "$address")"
[ "$(wc -l <"$work/opened")" = 1 ] || fail "the second start opened a browser"
launch "$work/two"
others+=("$program")
at "パソコンデータ設定用プログラム（Qz3/S）"
sleep 1
kill -0 "$program" 2>/dev/null || fail "a copy in another folder did not run"
kill -0 "$first_copy" 2>/dev/null || fail "the first copy ended"
[ "$(pgrep -c -f -- "/korva-qzs --start-folder $work/one/korva-qzs( |\$)")" = 1 ] ||
    fail "not one copy in the first folder"
echo "unusable start folders told in a window, one copy per folder (its server on $address)"
