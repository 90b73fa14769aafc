#!/usr/bin/env bash
# Every window a user meets on the way to a data sheet's preview, and the viewer of a saved file,
# lies wholly inside the screen (the window manager's frame, as xwininfo sees it) on a small
# screen and on a scaled one; the preview moved to the screen's corner and opened again comes
# back inside it. On every screen of the table, small, large and scaled, every window and dialog
# of the day's road (the program's dialogs, its message boxes, the file chooser in both modes,
# the engine's print-range and printer selection dialogs) lies inside the screen with the buttons
# that end it in sight (the X test's screen case, run on the row's display). Each row starts its
# own X display (Xvfb and openbox) of the row's size.
#
#   screen_fit_test.sh KORVA-QZS QZS-REPORT X_DISPLAY_SH APP-XTEST-SCREENS
set -euo pipefail
program_file=$1
report_tool=$2
x_display=$3
xtest=$4
work=$(mktemp -d /tmp/qzs-fit.XXXXXX)
pid=""
failures=0
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    bash "$x_display" stop "$work/x" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Waits for the active window to bear the caption; its X id on stdout.
active() {
    local caption=$1
    for _ in $(seq 300); do
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended before \"$caption\"" >&2
            return 1
        fi
        local id
        id=$(xdotool getactivewindow 2>/dev/null) || id=""
        if [ -n "$id" ] && [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$caption" ]; then
            # The window manager places and frames a window a moment after it is active.
            sleep 0.5
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "\"$caption\" never became the active window" >&2
    return 1
}

# The window manager's frame around a client window: its ancestor just below the root.
frame_of() {
    local id=$1 root parent
    root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    for _ in $(seq 10); do
        parent=$(xwininfo -tree -id "$id" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
        { [ -z "$parent" ] || [ "$parent" = "$root" ]; } && break
        id=$parent
    done
    echo "$id"
}

# The frame of the window (decoration included) lies inside the screen, within three seconds of
# its showing (the window manager frames a window, and the program then fits it, a moment after
# it shows).
inside() {
    local what=$1 id=$2 width=$3 height=$4
    local info x y w h
    for _ in $(seq 30); do
        info=$(xwininfo -id "$(frame_of "$id")")
        x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
        y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
        w=$(sed -n 's/.*Width: *//p' <<<"$info")
        h=$(sed -n 's/.*Height: *//p' <<<"$info")
        if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] &&
            [ $((y + h)) -le "$height" ]; then
            echo "$what: ${w}x${h}+${x}+${y} inside ${width}x${height}"
            return 0
        fi
        sleep 0.1
    done
    fail "$what: its frame ${w}x${h}+${x}+${y} reaches past the ${width}x${height} screen"
}

# Moves the window towards the screen's lower right corner (width and height are the calling
# row's), closes it with the key, opens it again from its parent with Return and checks that it
# comes back inside the screen; the window's new id in id.
moved_and_opened_again() {
    local window=$1 close=$2 pause=$3 parent=$4 title=$5 what=$6
    xdotool windowmove "$window" $((width - 40)) $((height - 40))
    sleep "$pause"
    xdotool key --clearmodifiers "$close"
    active "$parent" >/dev/null
    xdotool key --clearmodifiers Return
    id=$(active "$title")
    inside "$what opened again after being moved" "$id" "$width" "$height"
}

# One row: the screen, the scale factor, and whether the program is walked through as well.
row() {
    local screen=$1 scale=$2 walk=$3
    local width=${screen%%x*} rest=${screen#*x}
    local height=${rest%%x*}
    echo "== ${screen} at scale ${scale}"
    QZS_X_SCREEN=$screen bash "$x_display" start "$work/x" >/dev/null
    # shellcheck disable=SC1091
    DISPLAY=$(. "$work/x/env" && echo "$DISPLAY")
    export DISPLAY QT_SCALE_FACTOR=$scale
    unset QT_QPA_PLATFORM

    if ! QZS_X_STATE="$work/x/env" "$xtest" \
        --gtest_filter='Screens.EveryWindowLiesInsideTheScreen*' >"$work/xtest.log" 2>&1; then
        grep -E 'Failure|reaches past|not wholly|never' "$work/xtest.log" >&2 || cat "$work/xtest.log" >&2
        fail "a window or its buttons past the ${screen} screen at scale ${scale}"
    fi
    if [ "$walk" != walk ]; then
        bash "$x_display" stop "$work/x" >/dev/null
        return 0
    fi

    (cd "$(dirname "$program_file")" && exec "$program_file") >"$work/log" 2>&1 &
    pid=$!
    local id
    id=$(active "パソコンデータ設定用プログラム（Qz3/S）")
    inside "top menu" "$id" "$width" "$height"
    xdotool key --clearmodifiers Tab Return
    id=$(active "工事者用メニュー")
    inside "installer menu" "$id" "$width" "$height"
    # Moved to the corner, left and opened again: it comes back whole.
    moved_and_opened_again "$id" Escape 0.3 "パソコンデータ設定用プログラム（Qz3/S）" "工事者用メニュー" \
        "installer menu"
    xdotool key --clearmodifiers Tab Return
    active "システムデータシート印刷選択" >/dev/null
    xdotool key --clearmodifiers Return
    id=$(active "印刷種別選択")
    inside "print mode 351" "$id" "$width" "$height"
    moved_and_opened_again "$id" Escape 0.3 "システムデータシート印刷選択" "印刷種別選択" "print mode 351"
    xdotool key --clearmodifiers Return
    id=$(active "プレビュー")
    inside "preview" "$id" "$width" "$height"
    # Dragged towards the lower right corner, as far as the window manager lets it go.
    moved_and_opened_again "$id" alt+F4 0.5 "印刷種別選択" "プレビュー" "preview"
    xdotool key --clearmodifiers alt+F4
    active "印刷種別選択" >/dev/null
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""

    # The viewer of a saved file, opened by its host at 800 x 600.
    "$report_tool" k3v-view "$work/sample.k3v" >"$work/viewer.log" 2>&1 &
    pid=$!
    id=$(active "印刷プレビュー")
    inside "viewer" "$id" "$width" "$height"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    bash "$x_display" stop "$work/x" >/dev/null
}

QT_QPA_PLATFORM=offscreen "$report_tool" k3v-write "$work/sample.k3v" --sample 3 >/dev/null
row 1024x600x24 1 walk
row 1024x600x24 2 -
row 1280x1024x24 1.5 -
row 1280x1024x24 2 walk
row 3840x2160x24 2 -
[ "$failures" = 0 ] || exit 1
echo "every window inside the screen"
