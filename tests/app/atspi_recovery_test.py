#!/usr/bin/python3
"""korva-qzs started in a folder where a killed upload left its received files half in place:
before anything reads them the program finishes the set, forward when every staged file is there,
else back to the old files, and says which in a message box. The box is read through AT-SPI on
the private X display (as atspi_test.py reads the program), its text and caption as the user
sees them; then the files: every one new, or every one old, and nothing left beside them.

    atspi_recovery_test.py KORVA-QZS QZS-KEYPAD    (QZS_X_STATE names the fixture's file)

The half-done set is made by qzs-keypad --transfer-in, stopped by the test builds' pause between
the first two renames of its commit (QZS_PAUSE_BETWEEN_RENAMES) and killed there.
"""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_test  # noqa: E402

PROGRAM, KEYPAD = sys.argv[1], sys.argv[2]
RECORD = ".qzs-received-set"
FORWARD = "前回中断された主装置からの受信ファイルの置き換えを完了しました。"
BACK = "前回中断された主装置からの受信ファイルの置き換えを取り消し、元のファイルに戻しました。"
failures = []


def staged_name(folder, name):
    """The temporary that holds name's new bytes while the set is committed, or None."""
    for entry in os.listdir(folder):
        if entry.startswith("." + name + ".qzs~"):
            return entry
    return None


def half_done_set(work, start):
    """A start folder holding each received file's old bytes ("old NAME"), and a commit of the new
    set killed between its first two renames. Answers each file's new bytes."""
    sent = os.path.join(work, "sent")
    subprocess.run([KEYPAD, "--transfer-out", sent], input=b"", capture_output=True, cwd=work,
                   check=True, timeout=120)
    whole = os.path.join(work, "whole")
    os.mkdir(whole)
    subprocess.run([KEYPAD, "--transfer-in", sent], input=b"", capture_output=True, cwd=whole,
                   check=True, timeout=120)
    names = sorted(os.listdir(whole))
    os.mkdir(start)
    for name in names:
        with open(os.path.join(start, name), "w", encoding="ascii") as f:
            f.write("old " + name)
    env = dict(os.environ, QZS_PAUSE_BETWEEN_RENAMES="1")
    keypad = subprocess.Popen([KEYPAD, "--transfer-in", sent], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=start,
                              env=env)
    _, status = os.waitpid(keypad.pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        raise SystemExit("qzs-keypad's commit did not stop between its renames")
    keypad.kill()
    keypad.wait()
    if not os.path.exists(os.path.join(start, RECORD)):
        raise SystemExit("no commit record left behind")
    new = {}
    for name in names:
        staged = staged_name(start, name)
        with open(os.path.join(start, staged or name), "rb") as f:
            new[name] = f.read()
    renamed = [name for name in names if staged_name(start, name) is None]
    if len(renamed) != 1:
        raise SystemExit(f"{renamed} renamed before the kill, not the first file alone")
    return new


def main():
    work = tempfile.mkdtemp(prefix="qzs-atspi-recovery.")
    bus_pid = 0
    program = None
    try:
        env, bus_pid = atspi_test.reader_environment(work)
        import pyatspi  # after the environment names the bus

        layouts = os.path.join(os.path.dirname(PROGRAM), "QzSReport")
        rows = [
            # (row, a staged file removed before the start, the box's text)
            ("forward", False, FORWARD),
            ("back", True, BACK),
        ]
        for row, remove_staged, says in rows:
            made = os.path.join(work, row + "-made")
            os.mkdir(made)
            start = os.path.join(work, row)
            new = half_done_set(made, start)
            if remove_staged:
                staged = [staged_name(start, name) for name in sorted(new)]
                os.remove(os.path.join(start, [n for n in staged if n is not None][-1]))
            program = subprocess.Popen(
                [PROGRAM, "--start-folder=" + start, "--layouts=" + layouts], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            box = atspi_test.active_window(pyatspi, program, "確認")
            texts = [acc.name for acc in atspi_test.descendants(box)
                     if acc.getRole() == pyatspi.ROLE_LABEL]
            if says not in texts:
                failures.append(f"{row}: the box says {texts}, not {says!r}")
            # The files are finished before the box shows.
            for name, new_bytes in new.items():
                with open(os.path.join(start, name), "rb") as f:
                    now = f.read()
                wanted = ("old " + name).encode() if remove_staged else new_bytes
                if now != wanted:
                    failures.append(f"{row}: {name} holds {now[:40]!r}…, not {wanted[:40]!r}…")
            left = [entry for entry in os.listdir(start)
                    if entry not in new and entry != "QzSReport"]
            if left:
                failures.append(f"{row}: left beside the files: {left}")
            atspi_test.press(pyatspi, box, "OK")
            program.send_signal(signal.SIGTERM)
            try:
                _, err = program.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                failures.append(f"{row}: the program did not end on SIGTERM")
                program.kill()
                _, err = program.communicate()
            if f"korva-qzs: {says}\n" not in err.decode("utf-8", "replace"):
                failures.append(f"{row}: stderr does not say it: {err.decode()!r}")
            print(f"{row}: the box said {says}")
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        atspi_test.end_session(bus_pid, work, failures)


if __name__ == "__main__":
    main()
