#!/usr/bin/env python3
"""Runs clang-tidy (the checks of .clang-tidy) on every source file of the tree.

    scripts/tidy.py BUILD_DIR [-j JOBS] [FILE...]

BUILD_DIR is a clang tree configured by scripts/qzs.sh (its compile_commands.json names every
translation unit with the flags it is built with); the sanitizer tree is the one that builds
everything, the tests and the fuzz targets included. Every file of the clone that the tree
compiles is checked, and the headers of the clone through them (HeaderFilterRegex). A finding
fails the run.

A file's result is kept in a cache beside the compiler cache, outside the clone, under a key made
of what the project controls and what it builds against: the contents of the source and of every
header of the clone (and of the build tree) the build read for it, and for each system header it
read, its path and the name and version of the Debian package that holds it (dpkg's record;
a header no package holds counts by its contents); its flags, .clang-tidy and the clang-tidy
version. Where the build has no record of a file's inputs, its preprocessed text is the key. A
point release of a runtime library leaves every key as it was; an upgraded -dev package changes
the keys of the files that include its headers, and only those are checked again. A fresh clone
on the same machine checks only what changed, as ccache lets it build only what changed.

The keys are made free of where the clone, the build tree and the cache lie, so that a key means
the same on every machine with the same packages and clang-tidy. scripts/tidy-clean.keys holds
the keys of the files found clean when it was last recorded (--record, after a run without
findings, over every file of a fully built tree): a file whose key is listed there is the very
input that was checked clean, and is not checked again. A file changed since is checked, whatever
the list says, so the list can make a run faster but never lets a finding through. A cold CI
machine checks in full only what changed since the list was recorded; a full check costs some
16 minutes on two cores.

--dpkg-admindir reads the package record from another folder than /var/lib/dpkg (its status
file and info/*.list), so that the keys of a machine with other package versions can be seen
without changing this one's packages.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header_filter():
    """The clone's own headers (its folders of code), not the build trees' generated ones nor
    the system's; clang-tidy's expressions are POSIX extended ones."""
    folders = sorted({p.split("/", 1)[0] for p in subprocess.run(
        ["git", "ls-files", "*.h"], cwd=ROOT, capture_output=True, text=True).stdout.split()
        if "/" in p})
    return "^" + re.sub(r"([.\[\](){}*+?|^$\\])", r"\\\1", ROOT) + "/(" + "|".join(folders) + ")/"


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "korva-qzs", "tidy")


def header_copy(path):
    """The header alone in a folder of its own: clang takes a precompiled file found beside an
    included header in its place, and that file belongs to a compile with other flags."""
    with open(path, "rb") as f:
        text = f.read()
    folder = os.path.join(cache_dir(), "headers", hashlib.sha256(text).hexdigest()[:16])
    copy = os.path.join(folder, os.path.basename(path))
    if not os.path.exists(copy):
        os.makedirs(folder, exist_ok=True)
        with open(copy + ".tmp", "wb") as f:
            f.write(text)
        os.replace(copy + ".tmp", copy)
    return copy


def compile_args(command):
    """The compile's arguments without the compiler and its output; clang-tidy reads the tests'
    precompiled header as the compile does (the tree has built it with the same clang)."""
    args = shlex.split(command)[1:]
    out = []
    i = 0
    while i < len(args):
        if args[i] == "-o":
            i += 2
        elif args[i] == "-c":
            i += 1
        else:
            out.append(args[i])
            i += 1
    return out


def text_args(command):
    """The compile's arguments without its output, with the tests' precompiled header as text:
    the cache key is made of the preprocessed text, headers of the precompiled one included."""
    args = shlex.split(command)
    out = []
    i = 1  # the compiler itself
    while i < len(args):
        a = args[i]
        if a == "-o" or a == "-c":
            i += 2 if a == "-o" else 1
            continue
        if a == "-Xclang" and i + 1 < len(args):
            nxt = args[i + 1]
            if nxt == "-include-pch" or nxt == "-emit-pch":
                i += 4 if nxt == "-include-pch" else 2
                continue
            if nxt == "-include" and i + 3 < len(args):
                out += ["-include", header_copy(args[i + 3])]
                i += 4
                continue
        if a in ("-Winvalid-pch", "-fpch-instantiate-templates"):
            i += 1
            continue
        out.append(a)
        i += 1
    return out


def placeless(data, build_dir):
    """The text with the clone's, the build tree's and the cache's folders named, not spelled."""
    for path, name in ((cache_dir(), b"@CACHE@"), (build_dir, b"@BUILD@"), (ROOT, b"@ROOT@")):
        data = data.replace(os.path.realpath(path).encode(), name).replace(path.encode(), name)
    return data


def build_deps(build_dir):
    """Every object's inputs as the last build read them (ninja's record of the compiler's
    dependency output): the source, every header, the precompiled header's ones included."""
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True,
                         text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line[0].isspace():
            current = line.split(":", 1)[0] if "(VALID)" in line else None
            if current is not None:
                deps[current] = []
        elif current is not None and line.strip():
            deps[current].append(os.path.normpath(os.path.join(build_dir, line.strip())))
    return deps


CONTENT = {}


def content_key(path, build_dir):
    if path not in CONTENT:
        try:
            with open(path, "rb") as f:
                CONTENT[path] = hashlib.sha256(placeless(f.read(), build_dir)).digest()
        except OSError:
            CONTENT[path] = b"missing"
    return CONTENT[path]


def installed_versions(admindir):
    """Every installed package's version by the name its file list has (name, or name:arch)."""
    versions = {}
    with open(os.path.join(admindir, "status"), encoding="utf-8", errors="replace") as f:
        for stanza in f.read().split("\n\n"):
            fields = dict(line.split(": ", 1) for line in stanza.splitlines()
                          if ": " in line and not line.startswith(" "))
            if "Package" not in fields or not fields.get("Status", "").endswith(" installed"):
                continue
            name, version = fields["Package"], fields.get("Version", "")
            versions[name] = version
            if "Architecture" in fields:
                versions[name + ":" + fields["Architecture"]] = version
    return versions


def package_owners(paths, admindir):
    """The package and version that hold each of the paths, for those a package holds. A path
    may be spelled through a link the package does not name (/lib for /usr/lib and the like)."""
    spellings = {}
    for path in paths:
        for spelling in {path, os.path.realpath(path)}:
            spellings.setdefault(spelling, set()).add(path)
            if spelling.startswith("/usr/"):
                spellings.setdefault(spelling[4:], set()).add(path)
    versions = installed_versions(admindir)
    info = os.path.join(admindir, "info")
    owners = {}
    for entry in sorted(os.listdir(info)):
        if not entry.endswith(".list"):
            continue
        package = entry[:-len(".list")]
        if package not in versions:
            continue
        with open(os.path.join(info, entry), encoding="utf-8", errors="replace") as f:
            for line in f:
                for path in spellings.get(line.rstrip("\n"), ()):
                    owners.setdefault(path, f"{package} {versions[package]}".encode())
    return owners


OWNERS = {}


def input_key(path, build_dir):
    """An input by the package that holds it and that package's version, or by its contents when
    no package holds it (the clone's files and the build tree's are never looked up)."""
    if path in OWNERS:
        return b"package " + OWNERS[path]
    return content_key(path, build_dir)


def inputs_key(entry, build_dir, deps):
    """The file's inputs (see input_key), or None when the build has no record of them (the
    preprocessed text is the key then). The record is the build's just before: CI builds the
    tree first, and an input changed since would have made the build compile the file again."""
    args = shlex.split(entry["command"])
    obj = args[args.index("-o") + 1] if "-o" in args else None
    if obj is None or obj not in deps or not deps[obj]:
        return None
    key = hashlib.sha256()
    for path in deps[obj]:
        key.update(placeless(path.encode(), build_dir))
        key.update(input_key(path, build_dir))
    return key.digest()


def check(entry, tidy_version, config, build_dir, recorded, deps):
    src = entry["file"]
    args = compile_args(entry["command"])
    inputs = inputs_key(entry, build_dir, deps)
    if inputs is None:
        pre = subprocess.run([shlex.split(entry["command"])[0], *text_args(entry["command"]),
                              "-E", "-C", src],
                             cwd=entry["directory"], capture_output=True)
        inputs, known = pre.stdout, pre.returncode == 0
    else:
        known = True
    key = hashlib.sha256()
    for part in (tidy_version, config, " ".join(args).encode(), src.encode(), inputs):
        part = part if isinstance(part, bytes) else part.encode()
        key.update(placeless(part, build_dir))
    name = key.hexdigest()
    stamp = os.path.join(cache_dir(), name)
    if known and name in recorded:
        return src, True, "", name, "recorded"
    if known and os.path.exists(stamp):
        return src, True, "", name, "cached"
    run = subprocess.run(["clang-tidy", "--quiet", "--header-filter=" + HEADER_FILTER, src, "--",
                          *args], cwd=entry["directory"], capture_output=True, text=True)
    text = run.stdout.strip()
    ok = run.returncode == 0 and "warning:" not in text and "error:" not in text
    if ok and known:
        os.makedirs(cache_dir(), exist_ok=True)
        open(stamp, "w").close()
    else:
        name = None
    # clang-tidy counts on stderr the warnings it left out (system headers, other filters).
    errors = "\n".join(line for line in run.stderr.splitlines()
                       if not line.endswith(" generated.") and "Suppressed" not in line
                       and "Use -header-filter" not in line and "NOLINT" not in line)
    return src, ok, text + ("\n" + errors if not ok and errors else ""), name, "checked"


RECORDED = os.path.join(ROOT, "scripts", "tidy-clean.keys")


HEADER_FILTER = ""


def main():
    global HEADER_FILTER
    HEADER_FILTER = header_filter()
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("--record", action="store_true",
                        help="after a run over every file without findings, write "
                             "scripts/tidy-clean.keys")
    parser.add_argument("--dpkg-admindir", default="/var/lib/dpkg",
                        help="the package record to read the system headers' packages from")
    parser.add_argument("files", nargs="*")
    opts = parser.parse_intermixed_args()
    if opts.record and opts.files:
        parser.error("--record takes no files: the list is made over every file")
    build_dir = os.path.abspath(opts.build_dir)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    wanted = {os.path.abspath(p) for p in opts.files}
    units = []
    seen = set()
    for e in entries:
        src = os.path.abspath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(src, ROOT)
        # Files of the clone only: not what the build generates, nor the build trees' own.
        if rel.startswith("..") or rel.startswith("build") or src in seen:
            continue
        if wanted and src not in wanted:
            continue
        seen.add(src)
        e = dict(e, file=src)
        units.append(e)
    tidy_version = subprocess.run(["clang-tidy", "--version"], capture_output=True,
                                  text=True).stdout
    with open(os.path.join(ROOT, ".clang-tidy")) as f:
        config = f.read()
    recorded = set()
    if os.path.exists(RECORDED):
        with open(RECORDED) as f:
            recorded = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    failed = 0
    how_many = {"recorded": 0, "cached": 0, "checked": 0}
    clean = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.j)) as pool:
        deps = build_deps(build_dir)
        OWNERS.update(package_owners({p for paths in deps.values() for p in paths
                                      if not p.startswith((ROOT + os.sep, build_dir + os.sep))},
                                     opts.dpkg_admindir))
        jobs = [pool.submit(check, e, tidy_version, config, build_dir, recorded, deps)
                for e in units]
        for job in concurrent.futures.as_completed(jobs):
            src, ok, text, name, how = job.result()
            how_many[how] += 1
            if not ok:
                failed += 1
                print(f"-- {os.path.relpath(src, ROOT)}\n{text}", flush=True)
            elif name is not None:
                clean.append(name)
    print(f"clang-tidy: {len(units)} files: {how_many['recorded']} as recorded clean in "
          f"scripts/tidy-clean.keys, {how_many['cached']} unchanged since a clean check here, "
          f"{how_many['checked']} checked; {failed} with findings")
    if opts.record and not failed:
        with open(RECORDED + ".tmp", "w") as f:
            f.write("# Keys of the files clang-tidy found clean (scripts/tidy.py --record).\n")
            f.writelines(k + "\n" for k in sorted(set(clean)))
        os.replace(RECORDED + ".tmp", RECORDED)
        print(f"recorded {len(set(clean))} keys in scripts/tidy-clean.keys")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
