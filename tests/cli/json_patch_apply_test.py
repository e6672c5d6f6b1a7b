#!/usr/bin/env python3
"""Applies the patches of --format json-patch and merge-patch to the left document: the JSON Patch
with Debian's python3-jsonpatch, the merge patch with RFC 7396's algorithm; both must give the
right document's data. Pairs of other data formats join the table as their readers do."""

import argparse
import re
import copy
import json
import tomllib
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import jsonpatch
import yaml

BINARY = None

# (name, left file, left text, right file, right text); every pair differs.
PAIRS = [
    ("members", "a.json", '{"a": 1, "b": {"c": [1, 2]}, "gone": 0}', "b.json", '{"a": 2, "b": {"c": [1, 2, 3]}, "new": {"x": 1}}'),
    ("root kinds", "a.json", '{"a": 1}', "b.json", '[1, {"a": 1}]'),
    ("scalars", "a.json", '"x"', "b.json", '2.5'),
    ("moves", "a.json", '["a", "b", "c", "d", "e"]', "b.json", '["e", "c", "a", "b", "d"]'),
    ("removals and additions", "a.json", '[0, 1, 2, 3, 4, 5]', "b.json", '[0, 9, 2, 4, 5, 6, 7]'),
    ("keyed items", "a.json", '{"u": [{"id": 1, "v": 1}, {"id": 2}, {"id": 3}]}',
     "b.json", '{"u": [{"id": 3}, {"id": 4}, {"id": 1, "v": 2}]}'),
    ("repeated items", "a.json", '[1, 1, 2, 1]', "b.json", '[2, 1, 1, 1, 3]'),
    ("odd names", "a.json", '{"a/b": 1, "c~d": {"": 2}, "é": 3}', "b.json", '{"a/b": 2, "c~d": {"": 3}, "é": 4}'),
    ("JSONC", "a.jsonc", '// c\n{"a": [1, 2,], "b": 1,}', "b.json", '{"a": [2, 1], "b": null}'),
    ("nested arrays", "a.json", '[[1, 2], [3, {"k": [4]}]]', "b.json", '[[2, 1], [3, {"k": [4, 5]}], []]'),
    ("YAML to YAML", "a.yaml", "a: 1\nlist: [x, y, z]\nmap: {k: v}\n", "b.yaml", "a: 2\nlist: [z, x]\nmap: {k: w, n: 1}\n"),
    ("YAML anchors", "a.yaml", "base: &b {x: 1}\nuse: *b\n", "b.yaml", "base: {x: 2}\nuse: {x: 1, y: 2}\n"),
    ("JSON to YAML", "a.json", '{"a": [1, 2], "b": "s"}', "b.yaml", "a: [2, 1, 3]\nc: true\n"),
    ("TOML to TOML", "a.toml", 'a = 1\n[t]\nx = "s"\nl = [1, 2]\n', "b.toml", 'a = 2\n[t]\nx = "u"\nl = [2]\n[n]\ny = 1.5\n'),
    ("TOML to JSON", "a.toml", 'name = "q"\n[[items]]\nid = 1\n[[items]]\nid = 2\n', "b.json", '{"name": "r", "items": [{"id": 2}]}'),
]


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GIT_", "QUORVEL_", "XDG_"))}
    env["LC_ALL"] = "C.UTF-8"
    return env


def merge(target, patch):
    """RFC 7396, section 2."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    if not isinstance(target, dict):
        target = {}
    for name, value in patch.items():
        if value is None:
            target.pop(name, None)
        else:
            target[name] = merge(target.get(name), value)
    return target


def read_data(name, text):
    """The data a side holds, as Python reads it."""
    if name.endswith((".json", ".jsonc")):
        text = re.sub(r"//[^\n]*", "", text)
        text = re.sub(r",(\s*[\]}])", r"\1", text)
        return json.loads(text)
    if name.endswith((".yaml", ".yml")):
        # Through JSON text, so that an alias is its own copy, as it is in the patch's value.
        return json.loads(json.dumps(yaml.safe_load(text)))
    if name.endswith(".toml"):
        return tomllib.loads(text)
    raise ValueError(name)


class PatchesApply(unittest.TestCase):
    def run_patch(self, folder, kind, left, right):
        result = subprocess.run([BINARY, "--format", kind, left, right], cwd=folder, env=environment(),
                                stdin=subprocess.DEVNULL, capture_output=True, check=False)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return json.loads(result.stdout.decode()), result.stderr.decode()

    def test_pairs(self):
        for name, left_name, left_text, right_name, right_text in PAIRS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                Path(folder, left_name).write_text(left_text, encoding="utf-8")
                Path(folder, right_name).write_text(right_text, encoding="utf-8")
                left = read_data(left_name, left_text)
                right = read_data(right_name, right_text)
                operations, _ = self.run_patch(folder, "json-patch", left_name, right_name)
                self.assertTrue(operations, "the documents differ, so the patch has operations")
                self.assertEqual(jsonpatch.apply_patch(copy.deepcopy(left), operations), right)
                merge_document, notes = self.run_patch(folder, "merge-patch", left_name, right_name)
                if "cannot set" not in notes:
                    self.assertEqual(merge(copy.deepcopy(left), merge_document), right)


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
