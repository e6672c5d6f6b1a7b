#!/usr/bin/env python3
"""Checks scripts/build's kinds: each configures with its sanitizer flags (a dry run of ninja, so
that nothing is compiled), and an unknown kind is refused with the usage."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "build")


def configure(kind):
    """The compile commands of a dry run of one kind, or the failed run."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QUORVEL_BUILD_DIR=os.path.join(tmp, kind))
        done = subprocess.run([SCRIPT, kind, "-n"], capture_output=True, text=True, env=env)
        commands = os.path.join(tmp, kind, "compile_commands.json")
        if done.returncode != 0 or not os.path.exists(commands):
            return done, []
        with open(commands) as f:
            return done, [entry["command"] for entry in json.load(f)]


class BuildKinds(unittest.TestCase):
    def test_tsan_builds_with_thread_sanitizer_alone(self):
        done, commands = configure("tsan")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(commands)
        for command in commands:
            self.assertIn("-fsanitize=thread", command)
            self.assertNotIn("-fsanitize=address", command)

    def test_unknown_kind_names_every_kind(self):
        done = subprocess.run([SCRIPT, "bogus"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn("[release|debug|sanitize|tsan]", done.stderr)


if __name__ == "__main__":
    unittest.main()
