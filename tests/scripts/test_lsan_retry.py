#!/usr/bin/env python3
"""scripts/lsan_retry.py runs a test again only when the test's own checks passed and then
LeakSanitizer's tracer died at the exit; any other failure fails the step without a second run."""
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "lsan_retry.py")
# The script is loaded as a module from its folder, without leaving compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import lsan_retry  # noqa: E402

PASSED = ("[ RUN      ] Suite.Case\n[       OK ] Suite.Case (3 ms)\n"
          "[==========] 1 test from 1 test suite ran. (3 ms total)\n[  PASSED  ] 1 test.\n")
FAILED = ("[ RUN      ] Suite.Case\ntest.cpp:10: Failure\n[  FAILED  ] Suite.Case (3 ms)\n"
          "[==========] 1 test from 1 test suite ran. (3 ms total)\n[  PASSED  ] 0 tests.\n"
          "[  FAILED  ] 1 test, listed below:\n")
TRACER = ("Tracer caught signal 11: addr=0x0 pc=0x4a1b2c sp=0x7f00\n"
          "==4242==LeakSanitizer has encountered a fatal error.\n")
LEAK = "==4242==ERROR: LeakSanitizer: detected memory leaks\n"


def unittest_run(*failures):
    """What Python's unittest prints for a run whose failures carry the given messages."""
    rule, line = "=" * 70, "-" * 70
    blocks = "".join(f"{rule}\nFAIL: test_{i} (__main__.Tool.test_{i})\n{line}\n"
                     f"Traceback (most recent call last):\nAssertionError: -6 != 0 : {m!r}\n\n"
                     for i, m in enumerate(failures))
    return f"..F.\n{blocks}{line}\nRan 4 tests in 1.2s\n\nFAILED (failures={len(failures)})\n"


class Decision(unittest.TestCase):
    def test_rows(self):
        rows = [
            dict(out=PASSED + TRACER, retry=True, why="checks passed, then the tracer died"),
            dict(out=FAILED + TRACER, retry=False, why="a failed check is a failure either way"),
            dict(out="[ RUN      ] Suite.Case\n" + TRACER, retry=False,
                 why="the tracer died before the test finished its checks"),
            dict(out=TRACER + PASSED, retry=False,
                 why="a death before the checks' end is not one at the exit"),
            dict(out=PASSED + LEAK, retry=False, why="a leak report is a finding"),
            dict(out=PASSED, retry=False, why="failed for another reason (its exit code)"),
            dict(out=TRACER, retry=False, why="no test output at all (a script, a fixture)"),
        ]
        for r in rows:
            with self.subTest(r["why"]):
                self.assertEqual(lsan_retry.tracer_died_after_passing(r["out"]), r["retry"])

    def test_unittest_rows(self):
        tracer = TRACER.encode()
        rows = [
            dict(out=unittest_run(tracer), retry=True, why="a tool run died of the tracer"),
            dict(out=unittest_run(tracer, tracer), retry=True, why="two such runs"),
            dict(out=unittest_run(tracer, b"cannot open x"), retry=False,
                 why="one failure is the test's own"),
            dict(out=unittest_run(LEAK.encode() + tracer), retry=False,
                 why="a leak report beside the death is a finding"),
            dict(out=unittest_run(b"1 != 2"), retry=False, why="an ordinary failure"),
            dict(out=TRACER, retry=False, why="no unittest summary (a crash of the script)"),
            dict(out=PASSED + TRACER, retry=False, why="GoogleTest output is the other rule's"),
        ]
        for r in rows:
            with self.subTest(r["why"]):
                self.assertEqual(lsan_retry.tracer_died_in_every_unittest_failure(r["out"]),
                                 r["retry"])


def junit(cases):
    body = "".join(
        f'<testcase name="{name}" status="{status}"><system-out>{escape(out)}</system-out>'
        f'{"<failure/>" if status == "fail" else ""}</testcase>'
        for name, status, out in cases)
    return f'<?xml version="1.0"?><testsuite>{body}</testsuite>'


class Step(unittest.TestCase):
    def run_step(self, cases):
        with tempfile.TemporaryDirectory() as tmp:
            report = os.path.join(tmp, "ctest.xml")
            with open(report, "w") as f:
                f.write(junit(cases))
            # An empty build folder: a second run would find no tests there, so a refusal shows
            # as the step's own failure and message, not as ctest's.
            return subprocess.run([sys.executable, SCRIPT, tmp, report], capture_output=True,
                                  text=True)

    def test_one_other_failure_refuses_every_retry(self):
        run = self.run_step([("a", "fail", PASSED + TRACER), ("b", "fail", FAILED + TRACER)])
        self.assertEqual(run.returncode, 1)
        self.assertIn("b", run.stderr.rsplit(":", 1)[1])
        self.assertNotIn("once more", run.stdout)

    def test_no_report_fails(self):
        run = subprocess.run([sys.executable, SCRIPT, "/nonexistent", "/nonexistent/ctest.xml"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no test report", run.stderr)

    def test_only_tracer_deaths_after_passing_are_run_again(self):
        run = self.run_step([("a", "fail", PASSED + TRACER), ("ok", "run", PASSED),
                             ("py", "fail", unittest_run(TRACER.encode()))])
        self.assertIn("once more", run.stdout)
        self.assertIn(": a, py;", run.stdout)


if __name__ == "__main__":
    unittest.main()
