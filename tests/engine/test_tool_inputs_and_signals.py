"""The tools against what a user may name in place of a file, and against the end a logout asks.

Every file the tools read, named as a FIFO nobody writes to or as a symbolic link that leads round
in a loop: the tool says so on one error line and exits 1 at once (a blocking open would hang on
the FIFO, a throwing file-system call abort on the loop). Then qzs-sheets and qzs-report signalled
while their output's temporary exists, 50 times each: every run ends with 128 + the signal, no
temporary is left beside the output, and the older output keeps its bytes."""

import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

REPORT = os.environ.get("QZS_REPORT_TOOL", "qzs-report")
KEYPAD = os.environ.get("QZS_KEYPAD_TOOL", "qzs-keypad")
EMF = os.environ.get("QZS_EMF_TOOL", "qzs-emf")
SHEETS = os.environ.get("QZS_SHEETS_TOOL", "qzs-sheets")
LAYOUTS = os.environ.get("QZS_LAYOUTS", ".")
# A hang is what the rows look for: far above any run of the tools, far below the test's limit.
HANG = 60
SIGNAL_RUNS = int(os.environ.get("QZS_SIGNAL_RUNS", "50"))


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.env = dict(os.environ, TMPDIR=self.dir.name, QT_QPA_PLATFORM="offscreen")

    def path(self, name):
        return os.path.join(self.dir.name, name)


class OddInputs(Folder):
    def test_fifos_and_link_loops_named_as_inputs(self):
        fifo, loop = self.path("fifo"), self.path("loop")
        os.mkfifo(fifo)
        os.symlink(loop, loop)
        # A transfer folder whose dset-000.txt is the odd name, and one whose files are whole
        # but whose local phone book beside the console is.
        sent = self.path("sent")
        subprocess.run([KEYPAD, "--transfer-out", sent], input=b"", capture_output=True,
                       cwd=self.dir.name, env=self.env, timeout=HANG, check=True)
        for odd in ("fifo-dir", "loop-dir"):
            os.mkdir(self.path(odd))
        os.mkfifo(self.path("fifo-dir/dset-000.txt"))
        os.symlink("dset-000.txt", self.path("loop-dir/dset-000.txt"))
        books = self.path("books")
        os.mkdir(books)
        with open(os.path.join(sent, "sys-tan.txt"), "rb") as f:
            received = f.read()
        with open(os.path.join(books, "sys-tan.txt"), "wb") as f:
            f.write(received)
        local = self.path("local")
        os.mkdir(local)
        os.symlink("tel-tan.txt", os.path.join(local, "tel-tan.txt"))

        rows = []
        for odd in (fifo, loop):
            rows += [
                ("qzs-report build", [REPORT, "build", odd, self.path("out.k3r")]),
                ("qzs-report show", [REPORT, "show", odd]),
                ("qzs-report png", [REPORT, "png", odd, self.path("out.png")]),
                ("qzs-report k3v-render", [REPORT, "k3v-render", odd, "1",
                                           self.path("out.png")]),
                ("qzs-emf records", [EMF, "records", odd]),
                ("qzs-keypad --load", [KEYPAD, "--load", odd]),
                ("qzs-keypad --load-keys", [KEYPAD, "--load-keys", odd]),
                ("qzs-sheets --load", [SHEETS, "--start-dir", LAYOUTS, "--load", odd, "--pdf",
                                       self.path("out.pdf")]),
            ]
        rows += [
            ("qzs-keypad --transfer-in, a FIFO", [KEYPAD, "--transfer-in", self.path("fifo-dir")]),
            ("qzs-keypad --transfer-in, a loop", [KEYPAD, "--transfer-in", self.path("loop-dir")]),
            ("qzs-keypad --transfer-in, a local phone book", [KEYPAD, "--transfer-in", books]),
        ]
        slowest = 0.0
        for name, command in rows:
            with self.subTest(name, odd=command):
                started = time.monotonic()
                r = subprocess.run(command, input=b"", capture_output=True, env=self.env,
                                   timeout=HANG, cwd=local)
                slowest = max(slowest, time.monotonic() - started)
                said = r.stderr.decode("utf-8", "replace").strip()
                self.assertEqual(r.returncode, 1, said)
                self.assertTrue(said, "no error line")
                self.assertNotIn("terminate called", said)
                self.assertNotIn("Sanitizer", said)
        print(f"{len(rows)} odd inputs, the slowest refused after {slowest:.2f} s")

    def test_the_transfer_road_names_a_refused_phone_book_and_its_line(self):
        sent = self.path("sent")
        subprocess.run([KEYPAD, "--transfer-out", sent], input=b"", capture_output=True,
                       cwd=self.dir.name, env=self.env, timeout=HANG, check=True)
        local = self.path("local")
        os.mkdir(local)
        # A local telephone phone book cut inside a line, beside a received system one.
        with open(os.path.join(self.dir.name, "tel-tan.txt"), "rb") as f:
            whole = f.read()
        with open(os.path.join(local, "tel-tan.txt"), "wb") as f:
            f.write(whole[:len(whole) - 7])
        books = self.path("books")
        os.mkdir(books)
        os.rename(os.path.join(sent, "sys-tan.txt"), os.path.join(books, "sys-tan.txt"))
        r = subprocess.run([KEYPAD, "--transfer-in", books], input=b"", capture_output=True,
                           env=self.env, timeout=HANG, cwd=local)
        said = r.stderr.decode("utf-8")
        self.assertEqual(r.returncode, 1, said)
        self.assertIn("cannot load tel-tan.txt: ", said)
        self.assertIn("行目", said)


def undated(output):
    """The output without the moment it was made (a PDF's creation date, to the second)."""
    return re.sub(rb"/CreationDate \(D:\d{14}\)", b"/CreationDate ()", output)


class Signals(Folder):
    def writing_time(self, command, folder):
        """How long one unsignalled run keeps its temporary: from its appearance to the end."""
        p = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=self.env, cwd=folder)
        deadline = time.monotonic() + HANG
        appeared = None
        while p.poll() is None and time.monotonic() < deadline:
            if appeared is None and any(".qzs~" in name for name in os.listdir(folder)):
                appeared = time.monotonic()
            time.sleep(0.001)
        p.wait(timeout=HANG)
        return time.monotonic() - appeared if appeared is not None else 0.0

    def signal_while_writing(self, command, output):
        """Runs command SIGNAL_RUNS times, each signalled once the output's temporary exists, at
        moments spread over most of the time a run keeps it (measured first, as a faster build
        writes sooner); answers how many runs were signalled while writing."""
        folder = os.path.dirname(output)
        with open(output, "wb") as f:
            f.write(b"the old output")
        step = min(0.03, 0.08 * self.writing_time(command, folder))
        # What a whole run writes: a signal that lands once the output took its new name, while
        # the program ends, finds that output and no old one.
        with open(output, "rb") as f:
            whole = f.read()
        self.assertNotEqual(whole, b"the old output")
        with open(output, "wb") as f:
            f.write(b"the old output")
        signals = [signal.SIGTERM] * SIGNAL_RUNS + [signal.SIGHUP, signal.SIGINT]
        caught = 0
        for run, sig in enumerate(signals):
            with self.subTest(run=run, signal=sig):
                p = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=self.env, cwd=folder)
                deadline = time.monotonic() + HANG
                while p.poll() is None and time.monotonic() < deadline:
                    if any(".qzs~" in name for name in os.listdir(folder)):
                        break
                    time.sleep(0.002)
                time.sleep((run % 10) * step)
                p.send_signal(sig)
                _, err = p.communicate(timeout=HANG)
                with open(output, "rb") as f:
                    now = f.read()
                left = [n for n in os.listdir(folder) if ".qzs~" in n]
                # Gone before the checks, so that the next run waits for a temporary of its own
                # and is not signalled before its handlers are set; and the old output back for
                # it whatever this run's checks say.
                for name in left:
                    os.remove(os.path.join(folder, name))
                with open(output, "wb") as f:
                    f.write(b"the old output")
                self.assertIn(p.returncode, (0, 128 + sig), err)
                self.assertEqual(left, [], "a temporary left beside the output")
                # Whenever the signal landed, the output is the old one or the whole new one:
                # never a part. Signalled while writing, the old one stays.
                if now == b"the old output":
                    self.assertEqual(p.returncode, 128 + sig, "a run that ended well wrote nothing")
                    caught += 1
                else:
                    self.assertEqual(undated(now), undated(whole),
                                     "the output is neither the old one nor whole")
        return caught

    def test_qzs_report_ends_on_signals_without_a_temporary(self):
        out = self.path("out/many.k3v")
        os.mkdir(self.path("out"))
        caught = self.signal_while_writing([REPORT, "k3v-write", out, "--sample", "4000"], out)
        print(f"qzs-report: {caught} of {SIGNAL_RUNS + 2} runs signalled while writing")
        self.assertGreater(caught, SIGNAL_RUNS // 2)

    def test_qzs_sheets_ends_on_signals_without_a_temporary(self):
        out = self.path("out/sheets.pdf")
        os.mkdir(self.path("out"))
        caught = self.signal_while_writing(
            [SHEETS, "--start-dir", LAYOUTS, "--date", "2026-03-09", "--pdf", out], out)
        print(f"qzs-sheets: {caught} of {SIGNAL_RUNS + 2} runs signalled while writing")
        self.assertGreater(caught, SIGNAL_RUNS // 2)


if __name__ == "__main__":
    unittest.main()
