#!/usr/bin/env python3
"""Checks scripts/check-modules on small made-up trees, and on the tree's own graph with edges
planted in it (QUORVEL_MODULE_GRAPH names the graph the build wrote): what it refuses and what it
lets pass."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-modules")
LAYERS = ["base", "reader", "detection", "core", "engine", "dispatch", "face", "entry"]


def check(graph, files=None, layers=LAYERS):
    """Runs the check on a graph ({module: {"layer", "uses", "test_uses"}}) and, when given, a
    source tree ({path under src/: text})."""
    with tempfile.TemporaryDirectory() as tmp:
        graph_path = os.path.join(tmp, "modules.json")
        with open(graph_path, "w") as f:
            json.dump({"layers": layers, "modules": graph}, f)
        command = [sys.executable, SCRIPT, "--graph", graph_path]
        if files is not None:
            src = os.path.join(tmp, "src")
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
                with open(os.path.join(src, path), "w") as f:
                    f.write(text)
            command += ["--src", src]
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode, done.stdout


def run(graph, files):
    """A made-up tree: {module: (layer, uses)}."""
    modules = {m: {"layer": layer, "uses": uses, "test_uses": []} for m, (layer, uses) in graph.items()}
    return check(modules, files)


class CheckModules(unittest.TestCase):
    def test_includes_along_the_graph_pass(self):
        status, out = run({"a": ("base", []), "b": ("reader", ["a"])}, {"a/x.hpp": "", "b/y.cpp": '#include "a/x.hpp"\n'})
        self.assertEqual(status, 0, out)

    def test_modules_of_one_layer_may_use_each_other(self):
        status, out = run({"a": ("engine", []), "b": ("engine", ["a"])}, {"a/x.hpp": "", "b/y.cpp": '#include "a/x.hpp"\n'})
        self.assertEqual(status, 0, out)

    def test_include_of_an_unnamed_module_fails(self):
        status, out = run({"a": ("base", []), "b": ("base", [])}, {"a/x.hpp": "", "b/y.cpp": '#include "a/x.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("module b does not use a", out)

    def test_private_header_of_another_module_fails(self):
        status, out = run({"a": ("base", []), "b": ("base", ["a"])},
                          {"a/internal/x.hpp": "", "b/y.cpp": '#include "a/internal/x.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("private header", out)

    def test_cycle_fails(self):
        status, out = run({"a": ("base", ["b"]), "b": ("base", ["a"])}, {"a/x.hpp": "", "b/y.hpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("cycle", out)

    def test_undeclared_folder_fails(self):
        status, out = run({"a": ("base", [])}, {"a/x.hpp": "", "c/z.cpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("not a declared module", out)

    def test_module_without_a_known_layer_fails(self):
        status, out = run({"a": ("middle", [])}, {"a/x.hpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("module a declares no layer", out)

    def test_edge_up_a_layer_fails(self):
        status, out = run({"registry": ("dispatch", ["reports"]), "reports": ("face", [])},
                          {"reports/r.hpp": "", "registry/m.cpp": '#include "reports/r.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("module registry (dispatch) uses reports (face), a layer above its own", out)

    def test_test_edge_up_a_layer_fails(self):
        modules = {"a": {"layer": "base", "uses": [], "test_uses": ["b"]},
                   "b": {"layer": "engine", "uses": [], "test_uses": []}}
        status, out = check(modules)
        self.assertEqual(status, 1)
        self.assertIn("module a (base) uses b (engine) in its tests", out)

    def test_include_up_a_layer_says_it_climbs(self):
        status, out = run({"low": ("core", []), "high": ("engine", [])},
                          {"high/h.hpp": "", "low/l.cpp": '#include "high/h.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("module low does not use high", out)
        self.assertIn("and may not: module low (core) uses high (engine)", out)

    def test_planted_reader_and_detection_edges_to_an_engine_fail(self):
        # The two planted cases: detection using an engine, and the JSON reader using the
        # structured engine.
        cases = [
            ("detection", "detection",
             "detection uses the engine comparison/structured: detection and sources use no engine"),
            ("comparison/json", "reader",
             "the reader comparison/json uses the engine comparison/structured: a reader knows no comparison"),
        ]
        for module, layer, expected in cases:
            with self.subTest(module=module):
                status, out = run({module: (layer, ["comparison/structured"]), "comparison/structured": ("engine", [])},
                                  {"comparison/structured/s.hpp": "",
                                   f"{module}/m.cpp": '#include "comparison/structured/s.hpp"\n'})
                self.assertEqual(status, 1)
                self.assertIn(expected, out)


@unittest.skipUnless(os.environ.get("QUORVEL_MODULE_GRAPH"), "QUORVEL_MODULE_GRAPH names no built graph")
class TreeGraph(unittest.TestCase):
    """The tree's own graph passes; with either planted edge it fails."""

    def setUp(self):
        with open(os.environ["QUORVEL_MODULE_GRAPH"], encoding="utf-8") as f:
            graph = json.load(f)
        self.layers, self.modules = graph["layers"], graph["modules"]

    def planted(self, *edges):
        modules = json.loads(json.dumps(self.modules))
        for module, used in edges:
            modules[module]["uses"].append(used)
        return check(modules, layers=self.layers)

    def test_the_tree_graph_passes(self):
        status, out = check(self.modules, layers=self.layers)
        self.assertEqual(status, 0, out)

    def test_each_planted_edge_fails(self):
        cases = [
            ("detection", "comparison/structured", "detection uses the engine comparison/structured"),
            ("sources", "comparison/text", "sources uses the engine comparison/text"),
            ("comparison/json", "comparison/structured",
             "the reader comparison/json uses the engine comparison/structured"),
        ]
        for module, used, expected in cases:
            with self.subTest(module=module):
                status, out = self.planted((module, used))
                self.assertEqual(status, 1)
                self.assertIn(expected, out)

    def test_both_planted_edges_fail_together(self):
        status, out = self.planted(("detection", "comparison/structured"), ("comparison/json", "comparison/structured"))
        self.assertEqual(status, 1)
        self.assertIn("2 problem(s)", out)


if __name__ == "__main__":
    unittest.main()
