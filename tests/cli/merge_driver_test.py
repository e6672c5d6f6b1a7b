#!/usr/bin/env python3
"""Git with quorvel as its merge driver, configured as --integration-help prints it: a branch
whose changes merge (by words, where git's own merge would stop) commits, a conflicting one
leaves git's CONFLICT and the markers in the file, and the headless mergetool recipe of the
README resolves a conflict git left. Skipped when git is not installed."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BINARY = None


def environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
    env.update({"LC_ALL": "C.UTF-8", "HOME": str(home), "GIT_CONFIG_NOSYSTEM": "1",
                "GIT_AUTHOR_DATE": "2024-01-01T00:00:00Z", "GIT_COMMITTER_DATE": "2024-01-01T00:00:00Z"})
    return env


@unittest.skipUnless(shutil.which("git"), "git is not installed")
class MergeDriverTest(unittest.TestCase):
    def setUp(self):
        self.home = Path(tempfile.mkdtemp())
        self.repo = self.home / "repo"
        self.repo.mkdir()
        self.env = environment(self.home)
        self.git("init", "-q", "-b", "main")
        self.git("config", "user.email", "tester@example.com")
        self.git("config", "user.name", "Tester")

    def tearDown(self):
        shutil.rmtree(self.home)

    def git(self, *args, check=True):
        run = subprocess.run(["git", *args], cwd=self.repo, capture_output=True, env=self.env,
                             stdin=subprocess.DEVNULL)
        if check:
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run

    def use_driver(self):
        # The driver line of --integration-help, with this build's binary for "quorvel".
        self.git("config", "merge.quorvel.driver", f"'{BINARY}' --cli --merge %O %A %B --output %A --name %P")
        (self.repo / ".gitattributes").write_text("* merge=quorvel\n")

    def branches(self, path, base, ours, theirs):
        """Commits `base`, then `theirs` on a branch "other" and `ours` on "main"."""
        target = self.repo / path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(base)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "base")
        self.git("checkout", "-q", "-b", "other")
        target.write_bytes(theirs)
        self.git("commit", "-q", "-am", "theirs")
        self.git("checkout", "-q", "main")
        target.write_bytes(ours)
        self.git("commit", "-q", "-am", "ours")
        return target

    def test_changes_of_different_words_merge_and_commit(self):
        self.use_driver()
        target = self.branches("docs/notes.txt", b"the quick brown fox\nsecond line\n",
                               b"the slow brown fox\nsecond line\n", b"the quick brown cat\nsecond line\n")
        run = self.git("merge", "other", "-m", "merged")
        self.assertIn(b"merge: 0 conflicts written to docs/notes.txt", run.stdout + run.stderr)
        self.assertEqual(target.read_bytes(), b"the slow brown cat\nsecond line\n")
        self.assertEqual(self.git("log", "-1", "--format=%s").stdout, b"merged\n")
        self.assertEqual(self.git("status", "--porcelain").stdout, b"")

    def test_a_conflict_is_reported_and_marked(self):
        self.use_driver()
        target = self.branches("notes.txt", b"a\nb\nc\n", b"a\nours\nc\n", b"a\ntheirs\nc\n")
        run = self.git("merge", "other", "-m", "merged", check=False)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"CONFLICT (content): Merge conflict in notes.txt", run.stdout + run.stderr)
        self.assertEqual(target.read_bytes(),
                         b"a\n<<<<<<< OURS (conflict 1)\nours\n||||||| BASE\nb\n=======\ntheirs\n>>>>>>> THEIRS\nc\n")
        self.assertEqual(self.git("status", "--porcelain").stdout, b"UU notes.txt\n")

    def test_json_changes_on_neighbouring_lines_merge_by_data(self):
        self.git("config", "merge.quorvel.driver", f"'{BINARY}' --cli --merge %O %A %B --output %A --name %P")
        (self.repo / ".gitattributes").write_text("*.json merge=quorvel\n")
        target = self.branches("config/app.json", b'{\n  "a": 1,\n  "b": 2\n}\n',
                               b'{\n  "a": 10,\n  "b": 2\n}\n', b'{\n  "a": 1,\n  "b": 20\n}\n')
        run = self.git("merge", "other", "-m", "merged")
        self.assertIn(b"merge: 0 conflicts written to config/app.json\n"
                      b"Merged by data: 1 change from ours and 1 change from theirs", run.stdout + run.stderr)
        self.assertEqual(target.read_bytes(), b'{\n  "a": 10,\n  "b": 20\n}\n')
        self.assertEqual(self.git("status", "--porcelain").stdout, b"")

    def test_yaml_changes_on_neighbouring_lines_merge_by_data(self):
        self.git("config", "merge.quorvel.driver", f"'{BINARY}' --cli --merge %O %A %B --output %A --name %P")
        (self.repo / ".gitattributes").write_text("*.yaml merge=quorvel\n")
        target = self.branches("deploy/app.yaml", b"# app\nserver:\n    port: 80   # http\n    host: a\n",
                               b"# app\nserver:\n    port: 81   # http\n    host: a\n",
                               b"# app\nserver:\n  port: 80   # http\n  host: a\n  timeout: 30\n")
        run = self.git("merge", "other", "-m", "merged")
        self.assertIn(b"merge: 0 conflicts written to deploy/app.yaml\n"
                      b"Merged by data: 1 change from ours and 1 change from theirs", run.stdout + run.stderr)
        # Theirs re-indents and adds a key: the lines conflict, the data merges into ours' layout.
        self.assertEqual(target.read_bytes(), b"# app\nserver:\n    port: 81   # http\n    host: a\n    timeout: 30\n")
        self.assertEqual(self.git("status", "--porcelain").stdout, b"")

    def test_json_values_changed_differently_are_marked_and_left_to_resolve(self):
        self.git("config", "merge.quorvel.driver", f"'{BINARY}' --cli --merge %O %A %B --output %A --name %P")
        (self.repo / ".gitattributes").write_text("*.json merge=quorvel\n")
        target = self.branches("app.json", b'{\n  "v": 1,\n  "w": 2\n}\n', b'{\n  "v": 2,\n  "w": 2\n}\n',
                               b'{\n  "v": 3,\n  "w": 2\n}\n')
        run = self.git("merge", "other", "-m", "merged", check=False)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"1 conflicting value at $.v", run.stdout + run.stderr)
        self.assertIn(b"CONFLICT (content): Merge conflict in app.json", run.stdout + run.stderr)
        self.assertEqual(target.read_bytes(),
                         b'{\n<<<<<<< OURS (conflict 1)\n  "v": 2,\n||||||| BASE\n  "v": 1,\n=======\n'
                         b'  "v": 3,\n>>>>>>> THEIRS\n  "w": 2\n}\n')
        self.assertEqual(self.git("status", "--porcelain").stdout, b"UU app.json\n")

    def test_binary_files_keep_ours(self):
        self.use_driver()
        target = self.branches("image.bin", b"\x00base", b"\x00ours", b"\x00theirs")
        run = self.git("merge", "other", "-m", "merged", check=False)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"note: binary files cannot be merged by lines", run.stdout + run.stderr)
        self.assertEqual(target.read_bytes(), b"\x00ours")

    def test_headless_mergetool_resolves_what_git_left(self):
        target = self.branches("notes.txt", b"the quick brown fox\n", b"the slow brown fox\n",
                               b"the quick brown cat\n")
        run = self.git("merge", "other", "-m", "merged", check=False)
        self.assertIn(b"CONFLICT", run.stdout + run.stderr)
        self.git("config", "mergetool.quorvel.cmd",
                 f"'{BINARY}' --merge \"$BASE\" \"$LOCAL\" \"$REMOTE\" --output \"$MERGED\"")
        self.git("config", "mergetool.quorvel.trustExitCode", "true")
        self.git("config", "mergetool.keepBackup", "false")
        self.git("mergetool", "--tool", "quorvel", "--no-prompt")
        self.assertEqual(target.read_bytes(), b"the slow brown cat\n")
        self.assertEqual(self.git("status", "--porcelain").stdout, b"M  notes.txt\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = str(Path(known.binary).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
