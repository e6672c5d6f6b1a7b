#!/usr/bin/env python3
"""--sync --to both over several steps: a sync record planted under a private home folder (its file
named the way the system names it, by SHA-256 over both real paths) decides which way each entry
goes in a dry run; without a record, dates a second or more apart decide and nothing is deleted;
the folders given in the other order read the same record; a non-dry two-way run of identical
folders leaves a record that remembers every identical file."""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BINARY = None
SCHEMA = "quorvel/sync-record"


def environment(home, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
    env.update({"HOME": str(home), "LC_ALL": "C.UTF-8", "TZ": "UTC"}, **extra)
    return env


def roots_of(left, right):
    a, b = os.fsencode(os.path.realpath(left)), os.fsencode(os.path.realpath(right))
    return (a, b) if a <= b else (b, a)


def record_path(records, left, right):
    first, second = roots_of(left, right)
    return Path(records, hashlib.sha256(first + b"\0" + second).hexdigest()[:32] + ".json")


def facts(path):
    status = os.stat(path)
    return status.st_size, str(status.st_mtime_ns)


class TwoWaySync(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.base = Path(self.scratch.name)
        self.home = self.base / "home"
        self.home.mkdir()
        self.records = self.home / ".local/share/com.ostrane.quorvel/sync-records"
        self.left = self.base / "L"
        self.right = self.base / "R"
        self.left.mkdir()
        self.right.mkdir()

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, side, name, text, mtime_ns=None):
        path = (self.left if side == "L" else self.right) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
        if mtime_ns is not None:
            os.utime(path, ns=(mtime_ns, mtime_ns))
        return path

    def plant(self, remembered, left=None, right=None):
        """A record of the pair remembering files as both sides hold them now (or as given)."""
        left, right = left or self.left, right or self.right
        first, second = roots_of(left, right)
        left_first = os.fsencode(os.path.realpath(left)) == first
        files = {}
        for name, (left_facts, right_facts) in sorted(remembered.items()):
            one, two = (left_facts, right_facts) if left_first else (right_facts, left_facts)
            files[name] = [one[0], one[1], two[0], two[1]]
        record = {"schema": SCHEMA, "folders": [first.decode(), second.decode()], "files": files}
        path = record_path(self.records, left, right)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(record, separators=(",", ":")), encoding="utf-8")
        return path

    def both(self, *extra, left=None, right=None, env=None, dry_run=True):
        args = [BINARY, "--sync", str(left or self.left), str(right or self.right), "--to", "both"]
        if dry_run:
            args.append("--dry-run")
        result = subprocess.run(args + list(extra), env=env or environment(self.home), stdin=subprocess.DEVNULL,
                                capture_output=True, check=False)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def remember_alike(self, *names):
        """Both sides hold each name with the same bytes; the record remembers them so."""
        remembered = {}
        for name in names:
            left = self.write("L", name, name)
            right = self.write("R", name, name)
            remembered[name] = (facts(left), facts(right))
        return remembered

    def test_the_record_decides(self):
        remembered = self.remember_alike("deleted-left.txt", "both.txt", "right-only-edit.txt", "deleted-changed.txt")
        self.plant(remembered)
        (self.left / "deleted-left.txt").unlink()
        self.write("L", "both.txt", "edited on the left")
        self.write("R", "both.txt", "edited on the right")
        self.write("R", "right-only-edit.txt", "edited on the right")
        (self.left / "deleted-changed.txt").unlink()
        self.write("R", "deleted-changed.txt", "changed after the left deleted it")
        status, out, err = self.both()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "delete deleted-left.txt on the right\n"
                              "update right-only-edit.txt on the left\n"
                              "left as it is, as it changed on both sides since the last update both ways: both.txt\n"
                              "left as it is, as it changed on both sides since the last update both ways: "
                              "deleted-changed.txt\n"
                              "Would make 2 changes; nothing was changed\n")
        self.assertTrue((self.right / "deleted-left.txt").exists())

    def test_the_folders_in_the_other_order_read_the_same_record(self):
        remembered = self.remember_alike("gone.txt", "kept.txt")
        self.plant(remembered)
        (self.left / "gone.txt").unlink()
        status, out, _ = self.both(left=self.right, right=self.left)
        self.assertEqual(status, 0)
        self.assertEqual(out, "delete gone.txt on the left\nWould make 1 change; nothing was changed\n")
        status, out, _ = self.both()
        self.assertEqual(out, "delete gone.txt on the right\nWould make 1 change; nothing was changed\n")

    def test_without_a_record_dates_decide_and_nothing_is_deleted(self):
        base = 1_700_000_000_000_000_000
        self.write("L", "close.txt", "one", base + 999_999_999)
        self.write("R", "close.txt", "two", base)
        self.write("L", "apart.txt", "one", base)
        self.write("R", "apart.txt", "two", base + 1_000_000_000)
        self.write("R", "only-right.txt", "r")
        status, out, _ = self.both()
        self.assertEqual(status, 0)
        self.assertEqual(out, "update apart.txt on the left\n"
                              "create only-right.txt on the left\n"
                              "left as it is, as the dates do not tell which is newer: close.txt\n"
                              "Would make 2 changes; nothing was changed\n")
        self.assertFalse(self.records.exists(), "a dry run without a record writes none")

    def test_a_record_of_other_folders_counts_as_none(self):
        remembered = self.remember_alike("gone.txt")
        path = self.plant(remembered)
        record = json.loads(path.read_text())
        record["folders"] = ["/elsewhere/a", "/elsewhere/b"]
        path.write_text(json.dumps(record))
        (self.left / "gone.txt").unlink()
        status, out, _ = self.both()
        self.assertEqual(out, "create gone.txt on the left\nWould make 1 change; nothing was changed\n")

    def test_many_files_missing_from_one_side_are_not_believed_deleted(self):
        names = [f"f{i:02}.txt" for i in range(30)]
        self.plant(self.remember_alike(*names))
        for name in names[:20]:
            (self.left / name).unlink()
        status, out, _ = self.both()
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("create f00.txt on the left\n"), out)
        self.assertNotIn("delete", out)

    def test_a_run_of_identical_folders_remembers_them(self):
        self.write("L", "a.txt", "a")
        self.write("R", "a.txt", "a")
        self.write("L", "sub/b.txt", "bb")
        self.write("R", "sub/b.txt", "bb")
        data = self.base / "data"
        status, out, err = self.both("--format", "json", dry_run=False,
                                     env=environment(self.home, XDG_DATA_HOME=str(data)))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json.loads(out)["operations"], [])
        path = record_path(data / "com.ostrane.quorvel/sync-records", self.left, self.right)
        record = json.loads(path.read_text())
        first, second = roots_of(self.left, self.right)
        self.assertEqual(record["folders"], [first.decode(), second.decode()])
        self.assertEqual(sorted(record["files"]), ["a.txt", "sub/b.txt"])
        size, mtime = facts(self.left / "a.txt")
        self.assertIn(size, record["files"]["a.txt"])
        self.assertIn(mtime, record["files"]["a.txt"])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertFalse(self.records.exists())

    def test_one_run_considers_the_first_5000_differences_and_says_so(self):
        for index in range(5_003):
            (self.left / f"f{index:05}.txt").write_bytes(b"")
        result = subprocess.run([BINARY, "--sync", str(self.left), str(self.right), "--to", "right", "--dry-run"],
                                env=environment(self.home), capture_output=True, check=False)
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 5_001)
        self.assertEqual(lines[-2:], ["create f04999.txt on the right", "Would make 5000 changes; nothing was changed"])
        self.assertEqual(result.stderr.decode(),
                         "note: this run considered the first 5000 of 5003 differences; run --sync again for the rest\n")

    def test_one_way_runs_never_read_or_write_a_record(self):
        remembered = self.remember_alike("gone.txt")
        path = self.plant(remembered)
        before = path.read_bytes()
        (self.left / "gone.txt").unlink()
        result = subprocess.run([BINARY, "--sync", str(self.left), str(self.right), "--to", "left", "--dry-run",
                                 "--format", "json"], env=environment(self.home), capture_output=True, check=False)
        self.assertEqual(result.returncode, 0)
        self.assertEqual([op["path"] for op in json.loads(result.stdout)["operations"]], ["gone.txt"])
        self.assertEqual(path.read_bytes(), before)


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
