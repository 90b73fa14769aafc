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

The smoke run of the suite compares one driver with a digest of the records a known tree wrote
(its answers, display lines, the bytes each string wrote and the image checks), kept beside this
script, so that a change of what the interpreter shows or stores fails it. A commit that changes
a show on purpose writes the digest again in the same commit and says why:

  keypad_diff.py --new-driver DRIVER --digest smoke.digest                  check
  keypad_diff.py --new-tree . --write-digest tests/programming/keypad_diff/smoke.digest \\
      --random 10 --per-command 12                                          made again
"""
import argparse
import hashlib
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
    stream = gen.stdout
    if args.per_command:
        # N strings of each command's run, evenly spaced from its first (the bare show) to its
        # last, and its end: a short run that still meets every command of the table.
        pick = subprocess.Popen(["awk", "-v", f"n={args.per_command}",
                                 '/^=/ { k = c < n ? c : n; for (j = 0; j < k; j++) '
                                 'print buf[int(j * c / k)]; print; c = 0; next } '
                                 '{ buf[c++] = $0 }'],
                                stdin=gen.stdout, stdout=subprocess.PIPE)
        gen.stdout.close()
        stream = pick.stdout
    run = subprocess.Popen([driver] + mode, stdin=stream, stdout=subprocess.PIPE)
    stream.close()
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


def digest_lines(driver, args):
    """One short digest a record, as the driver writes them for the stream of args."""
    gen, run = start(driver, driver, args, ["run"])
    lines = []
    while True:
        record = read_full(run.stdout, RECORD)
        if len(record) < RECORD:
            break
        lines.append(hashlib.blake2b(record, digest_size=6).hexdigest())
    run.wait()
    gen.wait()
    if run.returncode != 0 or gen.returncode != 0:
        sys.exit(f"the driver ended with {run.returncode}/{gen.returncode}")
    return lines


def write_digest(driver, args):
    lines = digest_lines(driver, args)
    with open(args.write_digest, "w", encoding="ascii") as f:
        f.write("# Records of keypad_diff_driver, one short digest each (keypad_diff.py --digest).\n")
        f.write(f"seed={args.seed} random={args.random} limit={args.limit} per_command={args.per_command} "
                f"only={args.only}\n")
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} records written to {args.write_digest}")
    return 0


def check_digest(driver, args):
    with open(args.digest, encoding="ascii") as f:
        kept = [line.strip() for line in f if not line.startswith("#")]
    # The stream is the one the digest was made from, whatever the command line says.
    for word in kept[0].split():
        key, _, value = word.partition("=")
        setattr(args, key, value if key == "only" else int(value))
    kept = kept[1:]
    lines = digest_lines(driver, args)
    at = next((i for i, (a, b) in enumerate(zip(kept, lines)) if a != b), None)
    if at is None and len(kept) == len(lines):
        print(f"equal to the digest: {len(lines)} records")
        return 0
    if at is None:
        at = min(len(kept), len(lines))
        print(f"{len(lines)} records, the digest holds {len(kept)}")
    print(f"record {at} differs from the digest (after {at} equal records); this driver wrote:")
    print(replay(driver, driver, args, at), end="")
    return 1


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
    parser.add_argument("--per-command", type=int, default=0,
                        help="only N strings of each command's run, evenly spaced")
    parser.add_argument("--progress", action="store_true", help="a line every 10 million records")
    parser.add_argument("--digest", help="compare --new-driver with this digest of records")
    parser.add_argument("--write-digest", help="write the digest of --new-driver's records here")
    args = parser.parse_args()
    if args.digest or args.write_digest:
        new = args.new_driver or (args.new_tree and build(args.new_tree))
        if not new:
            parser.error("--digest and --write-digest need --new-driver or --new-tree")
        return check_digest(new, args) if args.digest else write_digest(new, args)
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
