#!/usr/bin/env python3
"""Runs the keypad interpreter of two trees side by side on one seeded stream of command strings.

Either two source trees (each gets the driver built in TREE/build/keypad-diff, e.g. a worktree of
an older commit and this one) or two drivers already built. The stream comes from the first
side's driver; both sides read it separately, so neither waits on the other. For every string
the display line, the answer and a digest of the bytes it wrote are compared, the whole state
every 1,000 strings and at the end of each command's run. At the first difference both sides
replay the stream to that record and print it.

  keypad_diff.py --base-tree /work/old --new-tree . [--seed N] [--random N] [--limit N]
  keypad_diff.py --base-driver A --new-driver B --random 10 --limit 10000
  keypad_diff.py --base-tree /work/old --new-tree . --only 386,610,9225,9286,9504
"""
import argparse
import os
import subprocess
import sys
import time

RECORD = 24
CHUNK = RECORD * 65536


def build(tree):
    here = os.path.dirname(os.path.abspath(__file__))
    build_dir = os.path.join(os.path.abspath(tree), "build", "keypad-diff")
    env = dict(os.environ)
    env.setdefault("CCACHE_DIR", os.path.join(
        os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "korva-qzs", "ccache"))
    env["CCACHE_BASEDIR"] = os.path.abspath(tree)
    env["CCACHE_NOHASHDIR"] = "1"
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", os.path.join(here, "tree"), "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DQZS_TREE=" + os.path.abspath(tree),
                        "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"],
                       check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "-n", "5", "cmake", "--build", build_dir, "-j",
                    os.environ.get("QZS_JOBS", "3"), "--target", "keypad_diff_driver"],
                   check=True, env=env)
    return os.path.join(build_dir, "keypad_diff_driver")


def start(generator, driver, args, mode):
    gen = subprocess.Popen([generator, "gen", str(args.seed), str(args.random), str(args.limit),
                            args.only], stdout=subprocess.PIPE)
    run = subprocess.Popen([driver] + mode, stdin=gen.stdout, stdout=subprocess.PIPE)
    gen.stdout.close()
    return gen, run


def read_full(stream, size):
    data = bytearray()
    while len(data) < size:
        piece = stream.read(size - len(data))
        if not piece:
            break
        data += piece
    return bytes(data)


def replay(generator, driver, args, record):
    gen, run = start(generator, driver, args, ["replay", str(record)])
    text = run.communicate()[0].decode("ascii", "replace")
    gen.wait()
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base-tree")
    parser.add_argument("--new-tree")
    parser.add_argument("--base-driver")
    parser.add_argument("--new-driver")
    parser.add_argument("--seed", type=int, default=60)
    parser.add_argument("--random", type=int, default=100000, help="random strings per command")
    parser.add_argument("--limit", type=int, default=0, help="stop after this many strings")
    parser.add_argument("--only", default="", help="command numbers, e.g. 386,9286: only these")
    parser.add_argument("--progress", action="store_true", help="a line every 10 million records")
    args = parser.parse_args()
    base = args.base_driver or (args.base_tree and build(args.base_tree))
    new = args.new_driver or (args.new_tree and build(args.new_tree))
    if not base or not new:
        parser.error("give --base-tree or --base-driver, and --new-tree or --new-driver")

    began = time.monotonic()
    sides = [start(base, base, args, ["run"]), start(base, new, args, ["run"])]
    records = 0
    last = b""
    difference = None
    while True:
        a = read_full(sides[0][1].stdout, CHUNK)
        b = read_full(sides[1][1].stdout, CHUNK)
        if a != b:
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            difference = records + at // RECORD
            break
        if not a:
            break
        records += len(a) // RECORD
        last = a[-RECORD:]
        if args.progress and records % (CHUNK // RECORD * 160) == 0:
            print(f"... {records} equal records", file=sys.stderr, flush=True)
    for gen, run in sides:
        run.kill() if difference is not None else None
        run.wait()
        gen.kill() if difference is not None else None
        gen.wait()
    seconds = time.monotonic() - began

    if difference is not None:
        print(f"first difference at record {difference} (after {difference} equal records)")
        print("--- base")
        print(replay(base, base, args, difference), end="")
        print("--- new")
        print(replay(base, new, args, difference), end="")
        return 1
    for side, (gen, run) in zip(("base", "new"), sides):
        if run.returncode != 0 or gen.returncode != 0:
            print(f"{side} side ended with {run.returncode}/{gen.returncode}")
            return 1
    strings = int.from_bytes(last[16:24], "little") if last else 0
    print(f"equal: {strings} strings, {records - strings} state checks, {records} records, "
          f"{seconds:.0f} s")
    return 0 if records > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
