#!/usr/bin/env python3
"""Feeds the unified diffs of -u to `patch` and `git apply`, when they are installed: a UTF-16
pair, a pair of mixed encodings and files with odd names must give patches both tools read.
Also the other way round: the git patches `git diff --binary --no-index` writes of two trees
(renames, copies, modes, creations, deletions, binary files) applied by --apply-patch and by
`git apply` give the same tree. And the git patch -u writes between two folders (edits, creations,
deletions, modes, binary files, links, odd names) turns a copy of the left folder into the right
one through `git apply`, `patch -p1` (but for binary files and changed links) and --apply-patch."""

import argparse
import os
import random
import stat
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

    def test_text_patch_report_applies(self):
        left = b"one\ntwo\nthree\n" * 20
        right = left.replace(b"two\n", b"TWO\n", 3) + b"four"
        (self.folder / "a.txt").write_bytes(left)
        (self.folder / "b.txt").write_bytes(right)
        made = subprocess.run([BINARY, "a.txt", "b.txt", "--report", "r.patch"], cwd=self.folder,
                              capture_output=True, env=environment())
        self.assertEqual(made.returncode, 0, made.stderr)
        if shutil.which("git"):
            # git apply patches the file the "+++" line names: the left text under that name.
            target = self.folder / "applied"
            target.mkdir()
            (target / "b.txt").write_bytes(left)
            applied = subprocess.run(["git", "apply", "-p0", str(self.folder / "r.patch")], cwd=target,
                                     capture_output=True, env=environment())
            self.assertEqual(applied.returncode, 0, applied.stderr)
            self.assertEqual((target / "b.txt").read_bytes(), right)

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


def tree_of(top):
    """Every file below a folder: its bytes and whether its owner may execute it."""
    files = {}
    for path, dirs, names in os.walk(top):
        for name in names:
            full = Path(path) / name
            relative = str(full.relative_to(top))
            files[relative] = (full.read_bytes(), bool(full.stat().st_mode & stat.S_IXUSR))
    return files


def write_tree(top, files):
    for relative, content in files.items():
        mode = 0o644
        if isinstance(content, tuple):
            content, mode = content
        path = Path(top) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        path.chmod(mode)


def lines_of_text(seed, count):
    generator = random.Random(seed)
    return "".join(f"line {i} {generator.randrange(1000000)}\n" for i in range(count)).encode()


class ApplyOracleTest(unittest.TestCase):
    """--apply-patch against `git apply` on the patches git writes of two trees."""

    def setUp(self):
        if not shutil.which("git"):
            self.skipTest("git is not installed")
        self.folder = Path(tempfile.mkdtemp())
        self.env = environment()
        self.env["HOME"] = str(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_tool(self, *args, cwd=None):
        return subprocess.run(list(args), cwd=cwd or self.folder, capture_output=True, env=self.env,
                              stdin=subprocess.DEVNULL)

    def check_same_result(self, old, new, *diff_options):
        write_tree(self.folder / "old", old)
        write_tree(self.folder / "new", new)
        diff = self.run_tool("git", "diff", "--no-index", "--binary", *diff_options, "old", "new")
        self.assertEqual(diff.returncode, 1, diff.stderr)
        (self.folder / "change.patch").write_bytes(diff.stdout)
        for name in ("by-git", "by-quorvel"):
            shutil.copytree(self.folder / "old", self.folder / name, symlinks=True)
        by_git = self.run_tool("git", "apply", "-p2", "--directory=", str(self.folder / "change.patch"),
                               cwd=self.folder / "by-git")
        self.assertEqual(by_git.returncode, 0, by_git.stderr)
        by_quorvel = self.run_tool(BINARY, "--apply-patch", "change.patch", "by-quorvel")
        self.assertEqual(by_quorvel.returncode, 0, by_quorvel.stdout + by_quorvel.stderr)
        self.assertIn(b"(strip 2, detected)", by_quorvel.stdout)
        self.assertEqual(tree_of(self.folder / "by-quorvel"), tree_of(self.folder / "by-git"))
        self.assertEqual(tree_of(self.folder / "by-quorvel"), tree_of(self.folder / "new"))
        return by_quorvel

    def test_renames_modes_creations_deletions_and_binary_files(self):
        moved = lines_of_text(1, 40)
        old = {
            "keep.txt": b"same\n",
            "edit.txt": lines_of_text(2, 60),
            "gone.txt": b"to be deleted\n",
            "moved.txt": moved,
            "renamed and edited.txt": lines_of_text(3, 30),
            "tool.sh": (b"#!/bin/sh\necho hi\n", 0o644),
            "was-exec.sh": (b"#!/bin/sh\n", 0o755),
            "data.bin": bytes(range(256)) * 8,
            "old.bin": bytes(range(200, 256)) + b"\0" * 100,
            "sub/deep/leaf.txt": b"leaf\n",
            "no-newline.txt": b"a\nb",
        }
        edited = bytearray(old["edit.txt"])
        edited[100:120] = b"CHANGED IN THE MIDDLE"
        renamed_edited = old["renamed and edited.txt"].replace(b"line 5 ", b"LINE five ")
        new = {
            "keep.txt": b"same\n",
            "edit.txt": bytes(edited) + b"one more line\n",
            "folder/moved.txt": moved,
            "other name.txt": renamed_edited,
            "tool.sh": (b"#!/bin/sh\necho hi\n", 0o755),
            "was-exec.sh": (b"#!/bin/sh\n", 0o644),
            # Unrelated bytes: git writes them as a literal, not as a delta, which is refused.
            "data.bin": random.Random(6).randbytes(2048),
            "created.bin": b"\0\1\2 new binary " * 50,
            "created.txt": b"brand new\nfile\n",
            "sub/deep/new.txt": b"next to the leaf\n",
            "no-newline.txt": b"a\nb\nc",
        }
        run = self.check_same_result(old, new, "-M")
        self.assertIn("moved.txt \u2192 folder/moved.txt: renamed".encode(), run.stdout)

    def test_copies_and_many_hunks(self):
        base = lines_of_text(4, 2000)
        lines = base.split(b"\n")
        for i in range(0, len(lines) - 1, 97):
            lines[i] = lines[i] + b" edited"
        old = {"big.txt": base, "source.txt": lines_of_text(5, 50)}
        new = {"big.txt": b"\n".join(lines), "source.txt": lines_of_text(5, 50),
               "copy.txt": lines_of_text(5, 50) + b"tail\n"}
        self.check_same_result(old, new, "-C", "--find-copies-harder")


def tree_with_links(top):
    """Every file and link below a folder: bytes and the owner's execute bit, or a link's target."""
    entries = {}
    for path, dirs, names in os.walk(top):
        for name in names + [d for d in dirs if (Path(path) / d).is_symlink()]:
            full = Path(path) / name
            relative = str(full.relative_to(top))
            if full.is_symlink():
                entries[relative] = ("link", os.readlink(full))
            else:
                entries[relative] = (full.read_bytes(), bool(full.stat().st_mode & stat.S_IXUSR))
    return entries


class FolderPatchOracleTest(unittest.TestCase):
    """The patch of -u between two folders, applied to a copy of the left one by `git apply`, by
    GNU patch (which leaves binary files out) and by --apply-patch, gives the right folder."""

    def setUp(self):
        if not shutil.which("git"):
            self.skipTest("git is not installed")
        self.folder = Path(tempfile.mkdtemp())
        self.env = environment()
        self.env["HOME"] = str(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_tool(self, *args, cwd=None):
        return subprocess.run(list(args), cwd=cwd or self.folder, capture_output=True, env=self.env,
                              stdin=subprocess.DEVNULL)

    def make_trees(self, seed, odd_names):
        generator = random.Random(seed)
        old, new = {}, {}
        for i in range(40):
            name = f"dir{i % 4}/file{i}.txt"
            text = lines_of_text(seed * 100 + i, generator.randrange(1, 80))
            old[name] = text
            action = generator.randrange(6)
            if action == 0:
                lines = text.split(b"\n")
                where = generator.randrange(len(lines))
                lines[where] = b"edited " + lines[where]
                new[name] = b"\n".join(lines)
            elif action == 1:
                continue  # deleted
            elif action == 2:
                new[name] = (text, 0o755)
            elif action == 3:
                new[name] = text[: len(text) // 2]  # may end without a line feed
            else:
                new[name] = text
        for i in range(5):
            new[f"created/new{i}.txt"] = lines_of_text(seed * 1000 + i, 10)
        new["created/empty.txt"] = b""
        old["data.bin"] = bytes(range(256)) * 4
        new["data.bin"] = bytes(generator.randrange(256) for _ in range(700))
        new["fresh.bin"] = b"\0binary\1" * 30
        old["gone.bin"] = b"\0\0\0old"
        for i, name in enumerate(odd_names):
            old[name] = b"odd %d\n" % i
            new[name] = b"odd %d changed\n" % i
        return old, new

    def write_links(self, top, links):
        for name, target in links.items():
            path = Path(top) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            os.symlink(target, path)

    def check(self, seed, odd_names=(), old_links=None, new_links=None):
        old, new = self.make_trees(seed, odd_names)
        write_tree(self.folder / "old", old)
        write_tree(self.folder / "new", new)
        self.write_links(self.folder / "old", old_links or {})
        self.write_links(self.folder / "new", new_links or {})
        made = self.run_tool(BINARY, "-u", "old", "new")
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertTrue(made.stdout.startswith("Quorvel patch: old \u2194 new\n".encode()), made.stdout[:200])
        (self.folder / "change.patch").write_bytes(made.stdout)
        expected = tree_with_links(self.folder / "new")
        # The patch report of the same folders is the same patch.
        reported = self.run_tool(BINARY, "old", "new", "--report", "report.patch")
        self.assertEqual(reported.returncode, 0, reported.stderr)
        self.assertEqual((self.folder / "report.patch").read_bytes(), made.stdout)
        (self.folder / "report.patch").unlink()

        shutil.copytree(self.folder / "old", self.folder / "by-git", symlinks=True)
        by_git = self.run_tool("git", "apply", str(self.folder / "change.patch"), cwd=self.folder / "by-git")
        self.assertEqual(by_git.returncode, 0, by_git.stderr)
        self.assertEqual(tree_with_links(self.folder / "by-git"), expected)

        # --apply-patch refuses links, and then writes nothing: it is checked on trees without them.
        if not (old_links or new_links):
            shutil.copytree(self.folder / "old", self.folder / "by-quorvel", symlinks=True)
            by_quorvel = self.run_tool(BINARY, "--apply-patch", "change.patch", "by-quorvel")
            self.assertEqual(by_quorvel.returncode, 0, by_quorvel.stdout + by_quorvel.stderr)
            self.assertEqual(tree_with_links(self.folder / "by-quorvel"), expected)

        if shutil.which("patch"):
            shutil.copytree(self.folder / "old", self.folder / "by-patch", symlinks=True)
            by_patch = self.run_tool("patch", "-s", "-p1", "-i", str(self.folder / "change.patch"),
                                     cwd=self.folder / "by-patch")
            self.assertEqual(by_patch.returncode, 1, by_patch.stdout + by_patch.stderr)
            self.assertIn(b"git binary diffs are not supported", by_patch.stdout + by_patch.stderr)
            # GNU patch changes no binary file, and takes a link whose target changed for a file
            # (its section has no mode lines): it writes a reject file beside it.
            links = set(old_links or {}) | set(new_links or {})
            binaries = {name for name in set(expected) | set(tree_with_links(self.folder / "old"))
                        if name.endswith(".bin")}
            binaries |= links | {name + suffix for name in links for suffix in (".rej", ".orig")}
            got = {k: v for k, v in tree_with_links(self.folder / "by-patch").items() if k not in binaries}
            self.assertEqual(got, {k: v for k, v in expected.items() if k not in binaries})

    def test_edits_creations_deletions_modes_and_binary_files(self):
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                self.check(seed)
                for name in ("old", "new", "by-git", "by-quorvel", "by-patch", "change.patch"):
                    path = self.folder / name
                    if path.is_dir():
                        shutil.rmtree(path)
                    elif path.exists():
                        path.unlink()

    def test_odd_names_and_links(self):
        names = [name for name in ODD_NAMES if "\x1b" not in name]
        self.check(4, names, {"ln": "dir0/file0.txt", "gone-link": "x"}, {"ln": "dir1/file1.txt", "new-link": "y"})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = str(Path(known.binary).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
