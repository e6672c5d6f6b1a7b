#!/usr/bin/env python3
"""Checks scripts/check-modules on small made-up trees: what it refuses and what it lets pass."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-modules")


def run(graph, files):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w") as f:
                f.write(text)
        graph_path = os.path.join(tmp, "modules.json")
        modules = {m: {"uses": uses, "test_uses": []} for m, uses in graph.items()}
        with open(graph_path, "w") as f:
            json.dump({"modules": modules}, f)
        done = subprocess.run([sys.executable, SCRIPT, "--graph", graph_path, "--src", src],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckModules(unittest.TestCase):
    def test_includes_along_the_graph_pass(self):
        status, out = run({"a": [], "b": ["a"]}, {"a/x.hpp": "", "b/y.cpp": '#include "a/x.hpp"\n'})
        self.assertEqual(status, 0, out)

    def test_include_of_an_unnamed_module_fails(self):
        status, out = run({"a": [], "b": []}, {"a/x.hpp": "", "b/y.cpp": '#include "a/x.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("module b does not use a", out)

    def test_private_header_of_another_module_fails(self):
        status, out = run({"a": [], "b": ["a"]}, {"a/internal/x.hpp": "", "b/y.cpp": '#include "a/internal/x.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("private header", out)

    def test_cycle_fails(self):
        status, out = run({"a": ["b"], "b": ["a"]}, {"a/x.hpp": "", "b/y.hpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("cycle", out)

    def test_undeclared_folder_fails(self):
        status, out = run({"a": []}, {"a/x.hpp": "", "c/z.cpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("not a declared module", out)


if __name__ == "__main__":
    unittest.main()
