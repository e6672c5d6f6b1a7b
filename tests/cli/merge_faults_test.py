#!/usr/bin/env python3
"""The merge command under faults: a full disk (a file-size limit, so that writes fail) and a
SIGTERM while the merged file is being written (strace injects it at the first fsync, when the
new content stands complete in a temporary file). Each leaves the output as it was (or no output
where there was none) and no temporary file. The SIGTERM cases are skipped without strace."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BINARY = None
OLD = b"old content of ours\n" * 200


def environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
    env.update({"LC_ALL": "C.UTF-8", "HOME": str(home), "TMPDIR": str(home)})
    return env


class MergeFaultsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.env = environment(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def files(self, base, ours, theirs):
        for name, content in (("base", base), ("ours", ours), ("theirs", theirs)):
            (self.folder / name).write_bytes(content)

    def run_limited(self, *args):
        """The merge with files limited to 1 KiB; the limit's signal ignored, so writes fail."""
        script = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""
        return subprocess.run(["/bin/sh", "-c", script, BINARY, *args], cwd=self.folder, capture_output=True,
                              env=self.env)

    def run_terminated(self, *args):
        """The merge, sent SIGTERM as it makes its first fsync."""
        return subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "trace=fsync",
                               "-e", "inject=fsync:signal=SIGTERM:when=1", BINARY, *args],
                              cwd=self.folder, capture_output=True, env=self.env)

    def leftovers(self):
        return sorted(p.name for p in self.folder.iterdir() if p.name.startswith(".quorvel-"))

    def test_full_disk_keeps_ours_for_a_text_merge(self):
        self.files(b"a\n" * 1000, OLD, b"b\n" * 1000)
        run = self.run_limited("--merge", "base", "ours", "theirs", "--output", "ours")
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertTrue(run.stderr.startswith(b"Quorvel: ours: the merge could not be written: "), run.stderr)
        self.assertEqual((self.folder / "ours").read_bytes(), OLD)
        self.assertEqual(self.leftovers(), [])

    def test_full_disk_keeps_ours_for_a_binary_merge(self):
        self.files(b"\0" + OLD, b"\0" + OLD, b"\0" + b"theirs" * 1000)
        run = self.run_limited("--merge", "base", "ours", "theirs", "--output", "ours")
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertTrue(run.stderr.startswith(b"Quorvel: ours: the merge could not be written: "), run.stderr)
        self.assertEqual((self.folder / "ours").read_bytes(), b"\0" + OLD)
        self.assertEqual(self.leftovers(), [])

    def test_full_disk_keeps_ours_when_both_versions_cannot_be_written(self):
        (self.folder / "ours").write_bytes(OLD)
        (self.folder / "theirs").write_bytes(b"theirs\n" * 500)
        run = self.run_limited("--merge", "missing", "ours", "theirs", "--output", "ours")
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr, b"Quorvel: missing: the file was not found\n")
        self.assertEqual((self.folder / "ours").read_bytes(), OLD)
        self.assertEqual(self.leftovers(), [])

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_terminated_while_writing(self):
        cases = [
            ("text over ours", (b"a\n" * 1000, OLD, b"b\n" * 1000), "ours"),
            ("binary over ours", (b"\0" + OLD, b"\0" + OLD, b"\0theirs"), "ours"),
            ("text into a new output", (b"a\n", b"a\n", b"b\n"), "new"),
            ("both versions over ours", (None, OLD, b"theirs\n"), "ours"),
        ]
        for name, (base, ours, theirs), output in cases:
            with self.subTest(name):
                for leftover in list(self.folder.iterdir()):
                    leftover.unlink()
                (self.folder / "ours").write_bytes(ours)
                (self.folder / "theirs").write_bytes(theirs)
                if base is not None:
                    (self.folder / "base").write_bytes(base)
                run = self.run_terminated("--merge", "base", "ours", "theirs", "--output", output)
                self.assertIn(run.returncode, (-signal.SIGTERM, 128 + signal.SIGTERM), run.stderr)
                self.assertEqual((self.folder / "ours").read_bytes(), ours)
                if output == "new":
                    self.assertFalse((self.folder / "new").exists())
                self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = str(Path(known.binary).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
