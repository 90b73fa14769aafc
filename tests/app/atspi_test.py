#!/usr/bin/python3
"""korva-qzs as a screen reader meets it: every dialog the keyboard walk opens is read through
AT-SPI (the desktop's accessibility bus, as Orca reads it): each radio button has the radio role,
each edit a name, and each window a control with the focus; the engine's preview and its
print-range dialog included. The preview's page canvas, toolbar and scroll bars have names; a
window that a modal dialog blocks refuses a reader's press (the top menu's 終了 opens no exit
question) and reports its buttons not enabled. The preview's 印刷 pressed as a reader presses it
answers the reader at once, and a second press while the print-range dialog is open opens no
second one. The transfer's progress window (held open by the X test program APP-XTEST-SCREENS,
as no main unit answers here) names its message and percentage, which a reader cannot type into.

    atspi_test.py KORVA-QZS APP-XTEST-SCREENS
                               (QZS_X_STATE and QZS_CUPS_STATE name the fixtures' files)

The program runs from its build folder (its start directory, with its layouts) on the private X
display, on a private session bus; the walk goes by keys through xdotool, to each button by its
accessible name.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
SCREENS = sys.argv[2]
failures = []


def read_env(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value
    return values


def start_session_bus(work):
    out = subprocess.run(
        ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
         "--nopidfile"],
        check=True, capture_output=True, text=True, cwd=work).stdout.split()
    return out[0], int(out[1])


def reader_environment(work, **more):
    """The environment of a program read through the accessibility bus: the private X display, a
    private session bus (its pid answered too, for end_session) and work as its home. Set for
    this process as well, before pyatspi is imported: the reader's side of the accessibility bus
    is started on the session bus on demand."""
    x = read_env(os.environ["QZS_X_STATE"])
    env = dict(os.environ)
    env.update({"DISPLAY": x["DISPLAY"], "HOME": work, "XDG_RUNTIME_DIR": work,
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "NO_AT_BRIDGE": "0", **more})
    env.pop("QT_QPA_PLATFORM", None)
    address, bus_pid = start_session_bus(work)
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    os.environ.update(env)
    return env, bus_pid


def end_session(bus_pid, work, failures):
    """Stops the session bus, removes work and ends the test with the failures found."""
    if bus_pid:
        os.kill(bus_pid, signal.SIGTERM)
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        for f in failures:
            print("FAIL:", f, file=sys.stderr)
        sys.exit(1)


def main():
    cups = read_env(os.environ["QZS_CUPS_STATE"])
    work = tempfile.mkdtemp(prefix="qzs-atspi.")
    bus_pid = 0
    program = None
    try:
        env, bus_pid = reader_environment(work, CUPS_SERVER=cups["CUPS_SERVER"])
        import pyatspi  # after the environment names the bus

        program = subprocess.Popen([PROGRAM], cwd=os.path.dirname(PROGRAM), env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        walk(pyatspi, program)
        read_progress_window(pyatspi, env)
    finally:
        if program is not None and program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        end_session(bus_pid, work, failures)
    print("every window read: radios, named edits, a focused control")


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def descendants(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def app_of(pyatspi, program):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == program.pid:
                return app
        except Exception:  # an application that left the bus meanwhile
            continue
    return None


def what_was_seen(pyatspi, app):
    """Whether the program reached the accessibility bus at all, and its windows' states."""
    if app is None:
        return "the program never reached the accessibility bus"
    windows = []
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None:
            active = w.getState().contains(pyatspi.STATE_ACTIVE)
            windows.append(f"{w.name} ({'active' if active else 'not active'})")
    return "its windows: " + (", ".join(windows) or "none")


def active_window(pyatspi, program, caption, seconds=120, state=None):
    """The program's window with the caption once it is the active one (or once it has the
    state given: a window that takes no focus is never active). Awaited on the reader's own
    events (a window made or activated, a state changed), looked at again on each and once a
    second; the deadline is only for a window that never comes: a loaded machine starts a
    sanitized program in a minute or more, and the program promises no time here."""
    from gi.repository import GLib

    if state is None:
        state = pyatspi.STATE_ACTIVE
    woken = []

    def note(event):
        woken.append(event)

    events = ("window:create", "window:activate", "object:state-changed:active",
              "object:state-changed:showing")
    pyatspi.Registry.registerEventListener(note, *events)
    try:
        deadline = time.monotonic() + seconds
        while True:
            if program.poll() is not None:
                raise SystemExit("the program ended early: " + program.stderr.read().decode())
            app = app_of(pyatspi, program)
            for i in range(app.childCount if app is not None else 0):
                w = app.getChildAtIndex(i)
                if w is not None and w.name == caption and w.getState().contains(state):
                    time.sleep(0.3)
                    return w
            if time.monotonic() > deadline:
                raise SystemExit(f'"{caption}" never became the active window; '
                                 + what_was_seen(pyatspi, app))
            woken.clear()
            ticked = []
            tick = GLib.timeout_add(1000, lambda: ticked.append(1) and False)
            context = GLib.MainContext.default()
            while not woken and not ticked:
                context.iteration(True)
            if not ticked:
                GLib.source_remove(tick)
    finally:
        pyatspi.Registry.deregisterEventListener(note, *events)


def check(pyatspi, window, caption):
    radios = edits = 0
    focused = None
    for acc in descendants(window):
        role = acc.getRole()
        states = acc.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            continue
        if states.contains(pyatspi.STATE_FOCUSED):
            focused = acc
        # The printer dialog's check boxes are check boxes, and so are the preview toolbar's
        # pressed-state buttons (見出, 単独, 上下, 左右).
        if role == pyatspi.ROLE_CHECK_BOX and caption not in ("プリンタ選択", "プレビュー"):
            failures.append(f"{caption}: check box \"{acc.name}\" (radio buttons must be radios)")
        if role == pyatspi.ROLE_RADIO_BUTTON:
            radios += 1
        if role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT,
                    pyatspi.ROLE_SPIN_BUTTON):
            edits += 1
            if not acc.name.strip():
                failures.append(f"{caption}: an edit without a name")
    if focused is None:
        failures.append(f"{caption}: no control has the focus")
    return radios, edits


def focus(pyatspi, acc):
    """Gives the control the focus, as Tab would, and waits until it has it."""
    acc.queryComponent().grabFocus()
    deadline = time.time() + 10
    while not acc.getState().contains(pyatspi.STATE_FOCUSED):
        if time.time() > deadline:
            raise SystemExit(f'"{acc.name}" did not take the focus')
        time.sleep(0.1)
    time.sleep(0.2)


def press(pyatspi, window, name):
    """Gives the button the focus and presses Enter on it."""
    for acc in descendants(window):
        if acc.getRole() == pyatspi.ROLE_PUSH_BUTTON and acc.name == name:
            focus(pyatspi, acc)
            key("Return")
            return
    raise SystemExit(f'no button "{name}" in {window.name}')


def act(pyatspi, window, name):
    """Clicks a toolbar button (which takes no focus) where the reader says it lies; its action
    would open the modal dialog inside the reader's call, which then gets no answer."""
    for acc in descendants(window):
        if acc.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON) and \
                acc.name == name:
            box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2),
                            str(box.y + box.height // 2), "click", "1"], check=True)
            return
    raise SystemExit(f'no button "{name}" in {window.name}')


def find(pyatspi, window, roles, name):
    for acc in descendants(window):
        if acc.getRole() in roles and acc.name == name:
            return acc
    raise SystemExit(f'no "{name}" in {window.name}')


def do_action(acc, name):
    """Runs the control's action as a screen reader does (over the bus, waiting for its answer):
    True when it answered, False when the call got no answer in the bus's own time, None when
    the control offers no such action (a control that is not enabled offers none)."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == name:
            try:
                action.doAction(i)
                return True
            except Exception as e:  # the bus's "Did not receive a reply"
                print(f"{acc.name}: {name} got no answer: {e}", file=sys.stderr)
                return False
    return None


def windows_named(pyatspi, program, caption):
    app = app_of(pyatspi, program)
    found = []
    for i in range(app.childCount if app is not None else 0):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == caption and w.getState().contains(pyatspi.STATE_SHOWING):
            found.append(w)
    return found


def check_preview_names(pyatspi, preview):
    """The canvas (which holds the focus), the toolbar and both scroll bars (shown only when the
    page overhangs) have names."""
    canvas = [a for a in descendants(preview) if a.name.startswith("ページ ")]
    if not canvas or not re.fullmatch(r"ページ \d+ / \d+", canvas[0].name):
        failures.append("プレビュー: no canvas named ページ N / M")
    for role, what in ((pyatspi.ROLE_TOOL_BAR, "toolbar"), (pyatspi.ROLE_SCROLL_BAR, "scroll bar")):
        parts = [a for a in descendants(preview) if a.getRole() == role]
        if not parts:
            failures.append(f"プレビュー: no {what}")
        for a in parts:
            if not a.name.strip():
                failures.append(f"プレビュー: a {what} without a name")


def check_blocked(pyatspi, program, top_caption):
    """With a modal dialog open over the top menu, its buttons say they are not enabled and its
    終了 pressed as a reader presses it opens no exit question."""
    top = windows_named(pyatspi, program, top_caption)
    if not top:
        raise SystemExit("the top menu is not shown")
    buttons = [a for a in descendants(top[0]) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    for b in buttons:
        if b.getState().contains(pyatspi.STATE_ENABLED):
            failures.append(f'blocked top menu: "{b.name}" reports itself enabled')
    exit_button = find(pyatspi, top[0], (pyatspi.ROLE_PUSH_BUTTON,), "終了")
    if do_action(exit_button, "press") is None:
        return  # refused by offering no press at all
    # A press that went through shows its question at once (the button's own click is
    # animated for a tenth of a second): looked for over a second.
    deadline = time.time() + 1.5
    while time.time() < deadline:
        if windows_named(pyatspi, program, "終了確認"):
            failures.append("blocked top menu: its 終了 opened the exit question")
            key("Escape")
            break
        time.sleep(0.1)


def read_progress_window(pyatspi, env):
    """The transfer's progress window: its message and percentage named, and read-only."""
    caption = "データ通信実行中"
    holder = subprocess.Popen(
        [SCREENS, "--gtest_filter=Screens.TheTransferProgressWindowHeldOpenForAReader"],
        env=dict(env, QZS_HOLD_FOR_READER="1"), stdin=subprocess.PIPE,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        w = active_window(pyatspi, holder, caption, seconds=300, state=pyatspi.STATE_SHOWING)
        fields = [a for a in descendants(w)
                  if a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
        names = sorted(a.name for a in fields)
        if names != sorted(["状態", "進行状況"]):
            failures.append(f"{caption}: its fields read as {names}, not 状態 and 進行状況")
        for a in fields:
            if not a.getState().contains(pyatspi.STATE_READ_ONLY):
                failures.append(f'{caption}: "{a.name}" not reported read-only')
            if a.getState().contains(pyatspi.STATE_EDITABLE):
                failures.append(f'{caption}: "{a.name}" reported editable')
    finally:
        holder.stdin.close()
        try:
            if holder.wait(60) != 0:
                failures.append(f"{caption}: the X test program holding it failed: "
                                + holder.stderr.read().decode(errors="replace")[-2000:])
        except subprocess.TimeoutExpired:
            holder.kill()
            holder.wait()
            failures.append(f"{caption}: the X test program holding it did not end")


def walk(pyatspi, program):
    top = "パソコンデータ設定用プログラム（Qz3/S）"
    seen = {}

    def visit(caption):
        w = active_window(pyatspi, program, caption)
        seen[caption] = check(pyatspi, w, caption)
        return w

    # The program's start: a sanitized build on a loaded machine takes minutes to reach the bus.
    w = active_window(pyatspi, program, top, seconds=300)
    seen[top] = check(pyatspi, w, top)
    press(pyatspi, w, "主装置設定")
    visit("ホスト名/IPアドレス入力")
    key("Escape")
    w = visit(top)
    press(pyatspi, w, "ファイル作成")
    w = visit("工事者用メニュー")
    press(pyatspi, w, "ユーザー情報設定")
    w = visit("ユーザー情報設定")
    # The dial dialog further on needs the user's number: typed into the edits found by name.
    for name, text in (("市外局番", "03"), ("電話番号", "12345678")):
        edit = [a for a in descendants(w) if a.getRole() == pyatspi.ROLE_TEXT and a.name == name]
        if not edit:
            raise SystemExit(f'no edit named "{name}" in ユーザー情報設定')
        focus(pyatspi, edit[0])
        subprocess.run(["xdotool", "type", text], check=True)
    press(pyatspi, w, "登録")
    w = visit("工事者用メニュー")
    press(pyatspi, w, "システムデータシート印刷")
    w = visit("システムデータシート印刷選択")
    press(pyatspi, w, "ボタン設定印刷")
    w = visit("印刷種別選択")
    # The engine's preview and its print-range dialog, from the preview's own 印刷 button.
    press(pyatspi, w, "プレビュー表示")
    w = visit("プレビュー")
    check_preview_names(pyatspi, w)
    # 印刷 pressed as a reader presses it: the call answers (it does not wait for the dialog),
    # and a second press while the dialog is open opens no second one.
    printing = find(pyatspi, w, (pyatspi.ROLE_PUSH_BUTTON,), "印刷")
    if not do_action(printing, "press"):
        failures.append("プレビュー: 印刷 did not answer the reader")
    visit("印刷")
    if printing.getState().contains(pyatspi.STATE_ENABLED):
        failures.append("プレビュー: 印刷 reports itself enabled under its print-range dialog")
    # The second press: a shut button offers none; one that went through would show its
    # dialog at once, looked for a second later.
    if do_action(printing, "press") is not None:
        time.sleep(1)
    if len(windows_named(pyatspi, program, "印刷")) != 1:
        failures.append("プレビュー: a second 印刷 opened a second print-range dialog")
    key("Escape")
    w = visit("プレビュー")
    act(pyatspi, w, "終了")
    w = visit("印刷種別選択")
    # The engine's printer selection, over the private CUPS queues.
    press(pyatspi, w, "ダイアログ表示")
    visit("プリンタ選択")
    key("Escape")
    visit("印刷種別選択")
    key("Escape")
    visit("システムデータシート印刷選択")
    key("Escape")
    visit("工事者用メニュー")
    key("Escape")
    w = visit(top)
    press(pyatspi, w, "リモートサービス")
    w = visit("ＰＣリモートメニュー")
    check_blocked(pyatspi, program, top)
    press(pyatspi, w, "ﾘﾓｰﾄ主装置ﾃﾞｰﾀｱｯﾌﾟﾛｰﾄﾞ")
    visit("リモート主装置データアップロード確認")
    key("Return")
    visit("発信先選択")
    key("Escape")
    visit("ＰＣリモートメニュー")
    key("Escape")
    visit(top)
    key("Escape")
    visit("終了確認")
    key("Return")
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        failures.append("the program did not end after 終了確認")
    for caption, (radios, edits) in seen.items():
        print(f"{caption}: {radios} radio buttons, {edits} edits")
    for caption in ("工事者用メニュー", "ＰＣリモートメニュー"):
        if seen.get(caption, (0, 0))[0] != 2:
            failures.append(f"{caption}: {seen.get(caption)} radio buttons, not the 2 of the "
                            "duplicate setting")
    for caption, least in (("ユーザー情報設定", 6), ("ホスト名/IPアドレス入力", 1), ("発信先選択", 3),
                           ("印刷", 2)):
        if seen.get(caption, (0, 0))[1] < least:
            failures.append(f"{caption}: {seen.get(caption)} edits read, {least} expected")


if __name__ == "__main__":
    main()
