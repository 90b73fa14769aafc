#!/usr/bin/env python3
"""After a failed ctest run: runs once more the tests whose only fault was LeakSanitizer's own
tracer crashing at the process's exit, and nothing else.

    scripts/lsan_retry.py BUILD_DIR JUNIT_FILE

LeakSanitizer stops every thread of an exiting process from a tracer of its own; that tracer can
die of a signal ("Tracer caught signal 11", then "LeakSanitizer has encountered a fatal error")
after the test has passed, which is a fault of the sanitizer, not a leak report. Its known cause,
a guess at dynamic TLS bounds that glibc 2.36 defeats, is switched off in every program of the
tree (tests/sanitizer_defaults.cpp, with a test that places a block where the guess fails); this
step stays for a death of another cause. A test failing that way after its own checks passed
(GoogleTest's "[  PASSED  ]" line, no "[  FAILED  ]" one) is run again, once. The script tests
(Python's unittest) see the same death in a tool they run: the tool's exit code is the abort's
and its stderr the tracer's lines, so such a test is run again when every one of its failures
carries the tracer's signature.
Every other failure fails the step, a tracer death in a test whose checks failed or did not
finish among them, and so does a second failure of any kind. Exits 0 only when no failure is left.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

SIGNATURE = "LeakSanitizer has encountered a fatal error"


def tracer_died_after_passing(out):
    """The test's own checks all passed, and then the tracer died at the exit."""
    passed = out.rfind("[  PASSED  ]")
    return (passed >= 0 and "[  FAILED  ]" not in out
            and out.find(SIGNATURE, passed) > passed)


def tracer_died_in_every_unittest_failure(out):
    """A unittest run failed only because tools it ran died of the tracer at their exit: its
    summary line is there, and each failure it lists carries the signature and no report."""
    if not re.search(r"^Ran \d+ tests? in ", out, re.M) or not re.search(r"^FAILED \(", out, re.M):
        return False
    blocks = [b for b in re.split(r"^={70}$", out, flags=re.M)
              if re.match(r"\s*(FAIL|ERROR): ", b)]
    return bool(blocks) and all(SIGNATURE in b and "ERROR: " not in b.split("\n", 2)[-1]
                                for b in blocks)


def main():
    build_dir, junit = sys.argv[1], sys.argv[2]
    try:
        cases = ET.parse(junit).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"lsan_retry: no test report to read ({e})", file=sys.stderr)
        return 1
    failed, tracer = [], []
    for case in cases:
        if case.get("status") not in ("fail", "notrun") and case.find("failure") is None:
            continue
        name = case.get("name", "")
        failed.append(name)
        out = "".join(case.find("system-out").itertext()) if case.find("system-out") is not None else ""
        if case.get("status") == "fail" and (tracer_died_after_passing(out)
                                             or tracer_died_in_every_unittest_failure(out)):
            tracer.append(name)
    if not failed or len(tracer) != len(failed):
        print("lsan_retry: failures other than the sanitizer's tracer after passed checks: "
              + ", ".join(n for n in failed if n not in tracer), file=sys.stderr)
        return 1
    print("== LeakSanitizer's tracer crashed at the exit of: " + ", ".join(tracer)
          + "; once more")
    pattern = "^(" + "|".join(re.escape(n) for n in tracer) + ")$"
    return subprocess.run(["ctest", "--output-on-failure", "--timeout", "900", "-R", pattern],
                          cwd=build_dir).returncode


if __name__ == "__main__":
    sys.exit(main())
