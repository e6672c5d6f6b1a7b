#!/usr/bin/env python3
"""Feeds the unified diffs of -u to `patch` and `git apply`, when they are installed: a UTF-16
pair, a pair of mixed encodings and files with odd names must give patches both tools read."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BINARY = None

ODD_NAMES = [
    "nl\nname.txt",
    "tab\tname.txt",
    "sp ace.txt",
    'quo"te.txt',
    "back\\slash.txt",
    "esc\x1b[31mname.txt",
    "bidi\u202egnp.txt",
    "caf\u00e9.txt",
]


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
    env["LC_ALL"] = "C.UTF-8"
    return env


class PatchReadersTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.env = environment()
        self.env["HOME"] = str(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def unified(self, left, right):
        run = subprocess.run([BINARY, "-u", left, right], cwd=self.folder, capture_output=True, env=self.env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith(b"--- "), run.stdout)
        (self.folder / "change.patch").write_bytes(run.stdout)
        return run

    def tool(self, *args):
        return subprocess.run(list(args), cwd=self.folder, capture_output=True, env=self.env,
                              stdin=subprocess.DEVNULL)

    def check_applies(self):
        if shutil.which("patch"):
            run = self.tool("patch", "--dry-run", "--batch", "-p0", "-i", "change.patch")
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        if shutil.which("git"):
            run = self.tool("git", "apply", "--check", "-p0", "change.patch")
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def check_parses(self):
        # The lines are UTF-8 and the files UTF-16: the hunks cannot match, but the patch must parse.
        if shutil.which("patch"):
            run = self.tool("patch", "--dry-run", "--batch", "-p0", "-i", "change.patch")
            self.assertNotIn(b"malformed", run.stdout + run.stderr)
            self.assertNotEqual(run.returncode, 2, run.stdout + run.stderr)
        if shutil.which("git"):
            run = self.tool("git", "apply", "--numstat", "-p0", "change.patch")
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_odd_names(self):
        for name in ODD_NAMES:
            with self.subTest(name=name):
                (self.folder / name).write_bytes(b"one\ntwo\n")
                (self.folder / "new.txt").write_bytes(b"one\nthree\n")
                self.unified(name, "new.txt")
                # Whichever of the two names a tool patches, it holds the old lines.
                (self.folder / "new.txt").write_bytes(b"one\ntwo\n")
                self.check_applies()
                (self.folder / name).unlink()

    def test_utf16_pair(self):
        (self.folder / "a.txt").write_bytes("\ufeffone\ntwo\n".encode("utf-16-le"))
        (self.folder / "b.txt").write_bytes("\ufeffone\nthree\n".encode("utf-16-le"))
        run = self.unified("a.txt", "b.txt")
        self.assertNotIn(b"\x00", run.stdout)
        self.assertIn(b"note: the patch is written in UTF-8", run.stderr)
        self.check_parses()

    def test_utf8_against_utf16(self):
        (self.folder / "a.txt").write_bytes(b"one\ntwo\n")
        (self.folder / "b.txt").write_bytes("\ufeffone\nthree\n".encode("utf-16-le"))
        run = self.unified("a.txt", "b.txt")
        self.assertNotIn(b"\x00", run.stdout)
        self.check_parses()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = str(Path(known.binary).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
