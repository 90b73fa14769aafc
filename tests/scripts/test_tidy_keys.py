#!/usr/bin/env python3
"""scripts/tidy.py's keys: a system header counts by the package that holds it and that
package's version, read from a package record made here (never the machine's), and a file's key
changes only when one of its own inputs does."""
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The script is loaded as a module from its folder, without leaving compiled files there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import tidy  # noqa: E402

STATUS = """Package: libfoo-dev
Status: install ok installed
Architecture: amd64
Multi-Arch: same
Version: 1.0-1

Package: libbaz-dev
Status: install ok installed
Architecture: all
Description: a description whose second line has a colon
 Version: 9.9 (not a field: a continuation line)
Version: 3.0

Package: libgone-dev
Status: deinstall ok config-files
Architecture: amd64
Version: 2.0

Package: libmerged-dev
Status: install ok installed
Architecture: amd64
Version: 4.1
"""

LISTS = {
    "libfoo-dev:amd64.list": ["/usr/include", "/usr/include/foo.h"],
    "libbaz-dev.list": ["/usr/include/baz", "/usr/include/baz/baz.h"],
    "libgone-dev:amd64.list": ["/usr/include/gone.h"],
    # Packaged under /lib, read by the compiler through /usr/lib.
    "libmerged-dev.list": ["/lib/x86_64-linux-gnu/merged.h"],
}


def admindir(folder, status, lists=None):
    os.makedirs(os.path.join(folder, "info"), exist_ok=True)
    with open(os.path.join(folder, "status"), "w") as f:
        f.write(status)
    for name, paths in (lists or LISTS).items():
        with open(os.path.join(folder, "info", name), "w") as f:
            f.write("\n".join(paths) + "\n")
    return folder


class PackageOwners(unittest.TestCase):
    def test_each_header_by_its_package(self):
        rows = [
            dict(path="/usr/include/foo.h", owner=b"libfoo-dev:amd64 1.0-1",
                 why="a multi-arch package's list carries its architecture"),
            dict(path="/usr/include/baz/baz.h", owner=b"libbaz-dev 3.0",
                 why="the version field, not an indented line of the description"),
            dict(path="/usr/include/gone.h", owner=None,
                 why="a removed package's left-over list holds nothing"),
            dict(path="/usr/lib/x86_64-linux-gnu/merged.h", owner=b"libmerged-dev 4.1",
                 why="a header listed under /lib, read through /usr/lib"),
            dict(path="/usr/include/nobody.h", owner=None, why="no package holds it"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            owners = tidy.package_owners({r["path"] for r in rows}, admindir(tmp, STATUS))
        for r in rows:
            with self.subTest(r["why"]):
                self.assertEqual(owners.get(r["path"]), r["owner"])


class InputsKey(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.build = os.path.join(self.tmp.name, "build")
        os.makedirs(self.build)
        self.own = os.path.join(self.build, "own.h")  # an input of our own, by its contents
        with open(self.own, "w") as f:
            f.write("int own;\n")
        # A header of libbaz-dev that exists here, outside the clone and the build tree.
        self.system = os.path.join(self.tmp.name, "usr", "include", "baz", "real.h")
        os.makedirs(os.path.dirname(self.system))
        with open(self.system, "w") as f:
            f.write("int real;\n")
        self.lists = dict(LISTS, **{"libbaz-dev.list": LISTS["libbaz-dev.list"] + [self.system]})
        self.deps = {
            "foo.o": ["/usr/include/foo.h", self.own],
            "baz.o": ["/usr/include/baz/baz.h", self.system, self.own],
        }

    def tearDown(self):
        tidy.OWNERS.clear()
        tidy.CONTENT.clear()
        self.tmp.cleanup()

    def keys(self, status):
        tidy.OWNERS.clear()
        tidy.CONTENT.clear()
        folder = admindir(os.path.join(self.tmp.name, "dpkg"), status, self.lists)
        tidy.OWNERS.update(tidy.package_owners(
            {p for paths in self.deps.values() for p in paths}, folder))
        return {obj: tidy.inputs_key({"command": f"clang++ -c x.cpp -o {obj}"}, self.build,
                                     self.deps) for obj in self.deps}

    def test_a_new_version_changes_only_the_keys_of_its_includers(self):
        before = self.keys(STATUS)
        after = self.keys(STATUS.replace("Version: 1.0-1", "Version: 1.0-2"))
        self.assertNotEqual(before["foo.o"], after["foo.o"])
        self.assertEqual(before["baz.o"], after["baz.o"])

    def test_a_system_header_changed_in_place_keeps_the_key(self):
        # Its package's version stands for it: the same version's header with other bytes (a
        # container's touch-up) is not a new input of ours.
        before = self.keys(STATUS)
        with open(self.system, "w") as f:
            f.write("int real; /* touched */\n")
        self.assertEqual(before, self.keys(STATUS))

    def test_an_own_header_changed_changes_every_includer(self):
        before = self.keys(STATUS)
        with open(self.own, "w") as f:
            f.write("int own2;\n")
        after = self.keys(STATUS)
        self.assertNotEqual(before["foo.o"], after["foo.o"])
        self.assertNotEqual(before["baz.o"], after["baz.o"])

    def test_no_record_of_the_inputs_gives_no_key(self):
        self.assertIsNone(tidy.inputs_key({"command": "clang++ -c x.cpp -o other.o"},
                                          self.build, self.deps))


if __name__ == "__main__":
    unittest.main()
