#!/usr/bin/env python3
"""--sync runs that change the destination, stopped at every write: a tree with every kind of change
(new file, new folder, dangling link, update, file over folder, deletions, a detected move, a folder
whose mode and `user.` attributes differ, excluded entries, a link to a sentinel outside both roots) is synchronized once to count the file calls of a
clean run; then, for every call of those counts, the run is made to fail there (exit 2, one of the
rollback sentences, the destination exactly as before: bytes, modes, times to the nanosecond, link
targets, attributes, folder times) and to be killed there (every entry old or new, or absent with its
old version whole in the backups, or a folder between its attribute calls with its old mode and
attributes whole in the saved attributes; the sentinel untouched). Also the journal's form, a second run with
nothing to do, and a two-way run that leaves the pair's record.

Every change a run makes goes through one of the counted calls, so a kill just after a call leaves the
disk as a kill just before the next one: "kill-after" is tried at the last call of each kind only
(which holds the run's very last call), "kill" at every call. The runs of a loop go two at a time
(the test asks CTest for two processors); their checks are made in order afterwards."""

import argparse
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BINARY = None
CALLS = ["write", "rename", "fsync", "mkdir", "unlink", "clone", "copy", "xattr", "chmod", "utimens"]
BACKUPS = ".quorvel-backups"
STAGING = ".quorvel-partial-"
SAVED = ".quorvel-folder-attributes"
# Folders whose own mode or attributes differ are differences only when these are compared.
EXCLUDE = ["--exclude", "*.log", "--compare-permissions", "--compare-extended-attributes"]
ROLLED_BACK = re.compile(
    r"Quorvel: .+\. (Nothing was changed"
    r"|The one change already made was rolled back, so the destination is as it was before the synchronization"
    r"|The \d+ changes already made were rolled back, so the destination is as it was before the synchronization)\n")
OLD_TIME = 1_000_000_000_123_456_789
WORKERS = 2


def environment(home, fault=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
    env.update({"HOME": str(home), "LC_ALL": "C.UTF-8", "TZ": "UTC"})
    if fault:
        env["QUORVEL_SYNC_FAULT"] = fault
    return env


def attributes(path):
    try:
        return tuple(sorted((name, os.getxattr(path, name, follow_symlinks=False))
                            for name in os.listxattr(path, follow_symlinks=False)))
    except OSError:
        return ()


def facts(path, folder_times):
    status = os.lstat(path)
    if os.path.islink(path):
        return ("link", os.readlink(path))
    mode = status.st_mode & 0o7777
    if os.path.isdir(path):
        return ("folder", mode, status.st_mtime_ns if folder_times else None, attributes(path))
    return ("file", mode, status.st_mtime_ns, Path(path).read_bytes(), attributes(path))


def snapshot(root, folder_times=True, own_names=True):
    """Every entry below the root (the root itself as "."), links not followed. Without own_names the
    backups folder and staging copies are left out."""
    tree = {".": facts(root, folder_times)}
    for folder, folders, files in os.walk(root, followlinks=False):
        if not own_names:
            folders[:] = [name for name in folders
                          if not name.startswith(STAGING) and not (folder == str(root) and name == BACKUPS)]
        for name in folders + files:
            if not own_names and name.startswith(STAGING):
                continue
            path = os.path.join(folder, name)
            tree[os.path.relpath(path, root)] = facts(path, folder_times)
    return tree


def make_tree(base):
    """The left and right folders and a sentinel outside both; fixed times throughout."""
    left, right, outside = base / "L", base / "R", base / "outside"
    for folder in (left, right, outside):
        folder.mkdir()

    def put(path, text, mode=0o644):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        path.chmod(mode)

    put(outside / "sentinel.txt", "keep me")
    put(left / "new.txt", "new file")
    put(left / "newdir/x.txt", "x")
    put(left / "newdir/sub/y.txt", "y", 0o600)
    (left / "newdir/empty").mkdir()
    os.symlink("nowhere", left / "dangle")
    put(left / "upd.txt", "updated text")
    put(right / "upd.txt", "the old text, longer")
    put(left / "tool", "#!/bin/sh\n", 0o755)
    put(right / "tool", "#!/bin/false\n", 0o700)
    put(left / "fof", "a file over a folder")
    put(right / "fof/inner.txt", "inside the folder")
    put(right / "gone.txt", "deleted")
    put(right / "gonedir/deep/z.txt", "deleted too")
    put(left / "moved/m.txt", "moved without a change of content")
    put(right / "orig/m.txt", "moved without a change of content")
    put(left / "skip.log", "excluded")
    put(right / "keep.log", "excluded, kept")
    put(left / "attrs/same.txt", "the same on both sides")
    put(right / "attrs/same.txt", "the same on both sides")
    (left / "attrs").chmod(0o750)
    os.symlink("../outside/sentinel.txt", left / "linkout")
    os.symlink("../outside", right / "linkout")
    try:
        os.setxattr(left / "new.txt", "user.colour", b"blue")
        os.setxattr(right / "upd.txt", "user.colour", b"red")
        os.setxattr(left / "attrs", "user.colour", b"green")
        os.setxattr(right / "attrs", "user.shape", b"round")
    except OSError:
        pass
    for root in (left, right, outside):
        for folder, folders, files in os.walk(root, topdown=False):
            for name in folders + files:
                os.utime(os.path.join(folder, name), ns=(OLD_TIME, OLD_TIME), follow_symlinks=False)
        os.utime(root, ns=(OLD_TIME, OLD_TIME))
    return left, right, outside


class SyncRun(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.base = Path(self.scratch.name)
        self.home = self.base / "home"
        self.home.mkdir()
        self.runs = 0

    def tearDown(self):
        self.scratch.cleanup()

    def fresh(self):
        self.runs += 1
        base = self.base / f"run{self.runs}"
        base.mkdir()
        return make_tree(base)

    def stopped_runs(self, faults):
        """Runs each fault on a fresh tree, two at a time: per fault the exit status, standard output and
        error, and the snapshots the checks compare (destination before and after, with and without the
        run's own names, the backups, the sentinel before and after)."""
        def one(index, fault):
            base = self.base / f"stopped{index}"
            base.mkdir()
            left, right, outside = make_tree(base)
            seen = {"before": snapshot(right), "before_own": snapshot(right, False, False),
                    "sentinel": snapshot(outside)}
            seen["status"], seen["out"], seen["err"] = self.sync(left, right, fault=fault)
            seen["now"], seen["now_own"] = snapshot(right), snapshot(right, False, False)
            seen["backups"] = {}
            for operation in (right / BACKUPS).glob("*/"):
                seen["backups"].update(snapshot(operation, False, True))
            seen["sentinel_now"] = snapshot(outside)
            return seen

        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            return list(pool.map(one, range(len(faults)), faults))

    def sync(self, left, right, *extra, fault=None):
        result = subprocess.run([BINARY, "--sync", str(left), str(right), "--to", "right", "--mirror", *EXCLUDE, *extra],
                                env=environment(self.home, fault), capture_output=True, check=False)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def clean_run(self):
        left, right, outside = self.fresh()
        status, out, err = self.sync(left, right, fault="count")
        self.assertEqual(status, 0, err)
        self.assertIn("Synchronized 11 entries; the app's undo history can undo this\n", out)
        counts = dict(item.split("=") for item in re.search(r"sync calls: (.*)\n", err).group(1).split())
        return {name: int(value) for name, value in counts.items()}, snapshot(right, False, False)

    def test_a_clean_run_makes_every_change_and_a_second_has_nothing_to_do(self):
        left, right, outside = self.fresh()
        sentinel = snapshot(outside)
        status, out, err = self.sync(left, right)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], "Synchronized 11 entries; the app's undo history can undo this")
        self.assertEqual((right / "upd.txt").read_text(), "updated text")
        self.assertEqual((right / "fof").read_text(), "a file over a folder")
        self.assertEqual(os.readlink(right / "dangle"), "nowhere")
        self.assertEqual(os.readlink(right / "linkout"), "../outside/sentinel.txt")
        self.assertEqual((right / "moved/m.txt").read_text(), "moved without a change of content")
        self.assertFalse((right / "orig").exists())
        self.assertFalse((right / "gone.txt").exists())
        self.assertFalse((right / "skip.log").exists())
        self.assertEqual((right / "keep.log").read_text(), "excluded, kept")
        self.assertEqual(os.stat(right / "newdir/sub/y.txt").st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(right / "tool").st_mode & 0o777, 0o755)
        self.assertEqual(os.stat(right / "new.txt").st_mtime_ns, OLD_TIME)
        self.assertEqual(os.stat(right / "newdir").st_mtime_ns, OLD_TIME)
        self.assertEqual(attributes(right / "new.txt"), attributes(left / "new.txt"))
        self.assertEqual(attributes(right / "attrs"), attributes(left / "attrs"))
        self.assertEqual(os.stat(right / "attrs").st_mode & 0o777, 0o750)
        self.assertEqual(os.stat(right / "attrs").st_mtime_ns, OLD_TIME)
        self.assertEqual(snapshot(outside), sentinel)
        # The backups hold what was replaced or deleted, whole, beside the journal.
        (operation,) = [p for p in (right / BACKUPS).iterdir() if p.is_dir()]
        self.assertEqual((operation / "upd.txt").read_text(), "the old text, longer")
        self.assertEqual((operation / "gonedir/deep/z.txt").read_text(), "deleted too")
        self.assertEqual((operation / "fof/inner.txt").read_text(), "inside the folder")
        self.assertEqual(os.readlink(operation / "linkout"), "../outside")
        self.assertEqual(os.stat(operation / SAVED / "attrs").st_mode & 0o777, 0o755)
        shape = (("user.shape", b"round"),) if attributes(left / "attrs") else ()
        self.assertEqual(attributes(operation / SAVED / "attrs"), shape)
        self.assertEqual((right / BACKUPS / ".gitignore").read_text(), "*\n")
        text = (operation / "journal.json").read_text()
        self.assertFalse(text.endswith("\n"))
        journal = json.loads(text)
        self.assertEqual(list(journal), ["operationId", "kind", "pending", "createdAt", "leftRoot", "rightRoot",
                                         "copyResult", "syncResult", "folderDates"])
        self.assertEqual((journal["operationId"], journal["kind"], journal["pending"], journal["copyResult"]),
                         (operation.name, "sync", False, None))
        self.assertRegex(journal["createdAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$")
        self.assertRegex(operation.name, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        entries = journal["syncResult"]["entries"]
        self.assertEqual(len(entries), 11)
        self.assertEqual([e["relativePath"] for e in entries if e["action"] == "attributes"], ["attrs"])
        groups = [{"move": 0, "delete": 1, "create": 2, "update": 2, "attributes": 3}[e["action"]] for e in entries]
        self.assertEqual(groups, sorted(groups))
        for position, entry in enumerate(entries):
            self.assertEqual(list(entry)[:8], ["relativePath", "sourceRelativePath", "action", "destinationPath",
                                               "replacedRelativePath", "destinationFingerprint",
                                               "intendedFingerprint", "createdDirectories"])
            if entry["action"] in ("create", "update"):
                self.assertEqual(entry["stagingRelativePath"], f"{STAGING}{operation.name}-{position}")
                self.assertEqual("metadata:" + entry["destinationFingerprint"], entry["intendedFingerprint"])
            else:
                self.assertNotIn("stagingRelativePath", entry)
            if entry["action"] == "delete":
                self.assertIsNone(entry["destinationFingerprint"])
        self.assertEqual(journal["folderDates"][0], {"relativePath": "", "seconds": OLD_TIME // 10**9,
                                                     "nanoseconds": OLD_TIME % 10**9})
        status, out, err = self.sync(left, right)
        self.assertEqual((status, out, err), (0, "Nothing to do\n", ""))

    def test_every_failed_call_rolls_back_to_the_exact_prior_tree(self):
        counts, after = self.clean_run()
        faults = [f"fail:{call}:{n}{number}"
                  for call, number in [(call, "") for call in CALLS if call != "write"] + [("write", ":ENOSPC")]
                  for n in range(1, counts[call] + 1)]
        for fault, seen in zip(faults, self.stopped_runs(faults)):
            with self.subTest(fault=fault):
                if seen["status"] == 0:
                    # A flush of a folder or the backups' .gitignore: failures that cost nothing.
                    self.assertEqual(seen["now_own"], after)
                else:
                    self.assertEqual(seen["status"], 2, seen["err"])
                    self.assertEqual(seen["out"], "")
                    self.assertRegex(seen["err"], ROLLED_BACK)
                    self.assertEqual(seen["now"], seen["before"])
                self.assertEqual(seen["sentinel_now"], seen["sentinel"])
        self.assertGreater(len(faults), 40)

    def test_a_kill_at_any_call_leaves_every_entry_old_or_new(self):
        counts, after = self.clean_run()
        faults = [f"kill:{call}:{n}" for call in CALLS for n in range(1, counts[call] + 1)]
        faults += [f"kill-after:{call}:{counts[call]}" for call in CALLS if counts[call] > 0]
        for fault, seen in zip(faults, self.stopped_runs(faults)):
            with self.subTest(fault=fault):
                self.assertEqual(seen["status"], -signal.SIGKILL)
                before, now, backups = seen["before_own"], seen["now_own"], seen["backups"]
                for path in set(before) | set(after) | set(now):
                    if path == ".":
                        continue
                    if path in now:
                        saved = backups.get(os.path.join(SAVED, path))
                        if saved is not None and now[path] not in (before.get(path), after.get(path)):
                            # Between an attributes entry's calls: its old mode and attributes whole
                            # in the saved attributes beside the journal.
                            self.assertEqual((saved[1], saved[3]), (before[path][1], before[path][3]), path)
                            continue
                        self.assertIn(now[path], (before.get(path), after.get(path)), path)
                    elif path in after:
                        # Between an update's two renames: the old version whole in the backups.
                        self.assertEqual(backups.get(path), before.get(path), path)
                self.assertEqual(seen["sentinel_now"], seen["sentinel"])


class TwoWayRun(unittest.TestCase):
    def test_a_two_way_run_copies_both_ways_and_leaves_the_record(self):
        with tempfile.TemporaryDirectory() as scratch:
            base = Path(scratch)
            left, right, data = base / "L", base / "R", base / "data"
            left.mkdir()
            right.mkdir()
            (left / "only-left.txt").write_text("l")
            (right / "only-right.txt").write_text("r")
            env = environment(base, None)
            env["XDG_DATA_HOME"] = str(data)
            result = subprocess.run([BINARY, "--sync", str(left), str(right), "--to", "both"], env=env,
                                    capture_output=True, check=False)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual((right / "only-left.txt").read_text(), "l")
            self.assertEqual((left / "only-right.txt").read_text(), "r")
            (record,) = (data / "com.ostrane.quorvel/sync-records").iterdir()
            self.assertEqual(sorted(json.loads(record.read_text())["files"]), ["only-left.txt", "only-right.txt"])


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
