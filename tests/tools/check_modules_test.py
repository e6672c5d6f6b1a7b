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
LAYERS = ["base", "formats", "detection", "core", "engines", "dispatch", "face", "entry"]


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


def run(_unused, graph, files):
    """A made-up tree: {module: uses}; each module's layer is its top folder."""
    modules = {m: {"layer": m.split("/")[0], "uses": uses, "test_uses": []} for m, uses in graph.items()}
    return check(modules, files)


class CheckModules(unittest.TestCase):
    def test_includes_along_the_graph_pass(self):
        status, out = run(["formats/b"], {"base/a": [], "formats/b": ["base/a"]},
                          {"base/a/x.hpp": "", "formats/b/y.cpp": '#include "base/a/x.hpp"\n'})
        self.assertEqual(status, 0, out)

    def test_modules_of_one_layer_may_use_each_other(self):
        status, out = run([], {"engines/a": [], "engines/b": ["engines/a"]},
                          {"engines/a/x.hpp": "", "engines/b/y.cpp": '#include "engines/a/x.hpp"\n'})
        self.assertEqual(status, 0, out)

    def test_include_of_an_unnamed_module_fails(self):
        status, out = run([], {"base/a": [], "base/b": []},
                          {"base/a/x.hpp": "", "base/b/y.cpp": '#include "base/a/x.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("module base/b does not use base/a", out)

    def test_private_header_of_another_module_fails(self):
        status, out = run([], {"base/a": [], "base/b": ["base/a"]},
                          {"base/a/internal/x.hpp": "", "base/b/y.cpp": '#include "base/a/internal/x.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("private header", out)

    def test_cycle_fails(self):
        status, out = run([], {"base/a": ["base/b"], "base/b": ["base/a"]}, {"base/a/x.hpp": "", "base/b/y.hpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("cycle", out)

    def test_undeclared_folder_fails(self):
        status, out = run([], {"base/a": []}, {"base/a/x.hpp": "", "base/c/z.cpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("not a declared module", out)

    def test_module_outside_the_layer_folders_fails(self):
        status, out = run([], {"middle/a": []}, {"middle/a/x.hpp": ""})
        self.assertEqual(status, 1)
        self.assertIn("module middle/a is in src/middle, which is no layer", out)

    def test_the_layer_is_the_path_whatever_the_graph_says(self):
        modules = {"dispatch/registry": {"layer": "face", "uses": ["face/reports"], "test_uses": []},
                   "face/reports": {"layer": "face", "uses": [], "test_uses": []}}
        status, out = check(modules)
        self.assertEqual(status, 1)
        self.assertIn("module dispatch/registry (dispatch) uses face/reports (face), a layer above its own", out)

    def test_test_edge_up_a_layer_fails(self):
        modules = {"base/a": {"layer": "base", "uses": [], "test_uses": ["engines/b"]},
                   "engines/b": {"layer": "engines", "uses": [], "test_uses": []}}
        status, out = check(modules)
        self.assertEqual(status, 1)
        self.assertIn("module base/a (base) uses engines/b (engines) in its tests", out)

    def test_include_up_a_layer_says_it_climbs(self):
        status, out = run([], {"core/low": [], "engines/high": []},
                          {"engines/high/h.hpp": "", "core/low/l.cpp": '#include "engines/high/h.hpp"\n'})
        self.assertEqual(status, 1)
        self.assertIn("module core/low does not use engines/high", out)
        self.assertIn("and may not: module core/low (core) uses engines/high (engines)", out)

    def test_every_planted_way_up_a_layer_fails(self):
        # A reader reaching the CSV engine's cells header: declared in its graph (today's two
        # edges), and included without a declaration in each form that still compiles.
        engine = {"engines/csv": [], "formats/csv": []}
        header = {"engines/csv/cells.hpp": ""}
        cases = [
            ("a declared edge from detection", {"detection/recognition": ["engines/csv"], **engine}, {},
             "detection/recognition uses the engine engines/csv: detection and sources use no engine"),
            ("a declared edge from a reader", {**engine, "formats/csv": ["engines/csv"]}, {},
             "the reader formats/csv uses the engine engines/csv: a reader knows no comparison"),
            ("a relative include", engine, {"formats/csv/table.cpp": '#include "../../engines/csv/cells.hpp"\n'},
             "formats/csv/table.cpp: includes ../../engines/csv/cells.hpp (engines/csv/cells.hpp), but module formats/csv does not use engines/csv"),
            ("an angle-bracket include", engine, {"formats/csv/table.cpp": "#include <engines/csv/cells.hpp>\n"},
             "formats/csv/table.cpp: includes engines/csv/cells.hpp, but module formats/csv does not use engines/csv"),
            ("an include in a .inc file", engine,
             {"formats/csv/internal/rows.inc": '#  include "engines/csv/cells.hpp"\n',
              "formats/csv/table.cpp": '#include "formats/csv/internal/rows.inc"\n'},
             "formats/csv/internal/rows.inc: includes engines/csv/cells.hpp, but module formats/csv does not use engines/csv"),
        ]
        for name, graph, files, expected in cases:
            with self.subTest(name):
                status, out = run([], graph, {**header, "formats/csv/table.hpp": "", "detection/recognition/d.hpp": "", **files})
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)
                if "include" in name:
                    self.assertIn("and may not: the reader formats/csv uses the engine engines/csv", out)

    def test_a_passing_check_writes_its_stamp(self):
        with tempfile.TemporaryDirectory() as tmp:
            graph_path = os.path.join(tmp, "modules.json")
            with open(graph_path, "w") as f:
                json.dump({"layers": LAYERS, "modules": {"base/a": {"layer": "base", "uses": [], "test_uses": []}}}, f)
            stamp = os.path.join(tmp, "stamp")
            os.makedirs(os.path.join(tmp, "src", "base", "a"))
            done = subprocess.run([sys.executable, SCRIPT, "--graph", graph_path, "--src", os.path.join(tmp, "src"),
                                   "--stamp", stamp], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertTrue(os.path.exists(stamp))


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
            ("detection/recognition", "engines/structured",
             "detection/recognition uses the engine engines/structured"),
            ("detection/sources", "engines/text", "detection/sources uses the engine engines/text"),
            ("formats/json", "engines/structured",
             "the reader formats/json uses the engine engines/structured"),
        ]
        for module, used, expected in cases:
            with self.subTest(module=module):
                status, out = self.planted((module, used))
                self.assertEqual(status, 1)
                self.assertIn(expected, out)

    def test_both_planted_edges_fail_together(self):
        status, out = self.planted(("detection/recognition", "engines/structured"), ("formats/json", "engines/structured"))
        self.assertEqual(status, 1)
        self.assertIn("2 problem(s)", out)


if __name__ == "__main__":
    unittest.main()
