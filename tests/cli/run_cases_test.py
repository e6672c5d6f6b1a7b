#!/usr/bin/env python3
"""Checks the end-to-end runner itself against a small shell script in place of the binary."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

RUNNER = Path(__file__).with_name("run_cases.py")

FAKE_BINARY = r"""#!/bin/sh
case "$1" in
  echo) shift; printf '%s\n' "$@" ;;
  fail) shift; printf 'Quorvel: %s\n' "$*" >&2; exit 2 ;;
  cat) cat ;;
  bytes) shift; printf '%s' "$1" | od -An -tx1 | xargs ;;
  env) printf '%s\n' "$HOME" "$TMPDIR" "$LC_ALL" "$TZ" "${GIT_DIFF_PATH_TOTAL-unset}" "${EXTRA-unset}" ;;
  write) printf '%s' "$3" > "$2" ;;
  litter) : > "$TMPDIR/left-behind" ;;
  fds) for fd in 0 1 2; do if [ -e /proc/$$/fd/$fd ]; then echo "$fd open" >&2; else echo "$fd closed" >&2; fi; done ;;
  sleep) sleep 30 ;;
esac
"""


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="runner-test-"))
        self.binary = self.folder / "fake"
        self.binary.write_text(FAKE_BINARY)
        self.binary.chmod(0o755)
        self.cases = self.folder / "cases"
        self.cases.mkdir()
        os.environ["GIT_DIFF_PATH_TOTAL"] = "3"  # the runner must not pass it on

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.folder)], check=False)

    def run_cases(self, text, *extra):
        (self.cases / "t.cases").write_text(textwrap.dedent(text))
        done = subprocess.run([sys.executable, str(RUNNER), "--binary", str(self.binary), "--cases",
                               str(self.cases), *extra], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout

    def assert_all_pass(self, text, count):
        code, out = self.run_cases(text)
        self.assertEqual(out.splitlines()[-1], f"{count} passed, 0 failed", out)
        self.assertEqual(code, 0, out)

    def test_exact_texts_blocks_and_status(self):
        self.assert_all_pass("""
            # a comment
            === one line
            args: echo hello
            stdout: hello

            === a block and no final line break
            args: echo "a b" c
            stdout <<END
            a b
            c
            END

            === nonl drops the last line break
            args: fail x
            status: 2
            stderr nonl <<END
            Quorvel: x

            END

            === empty is the default for both streams
            args: nothing
            """, 4)

    def test_words_and_escapes_reach_the_binary_as_bytes(self):
        self.assert_all_pass(r"""
            === raw bytes
            args: bytes a\xffb
            stdout: 61 ff 62

            === single quotes are literal
            args: bytes 'x\n'
            stdout: 78 5c 6e

            === double quotes take escapes
            args: bytes "\t\u{e9}"
            stdout: 09 c3 a9

            === an empty argument
            args: echo '' x
            stdout escaped: \nx\n
            """, 4)

    def test_contains_regex_and_not_contains(self):
        self.assert_all_pass(r"""
            === every check must hold
            args: fail wrong option --x
            status: 2
            stderr contains: wrong option
            stderr regex: ^Quorvel: wrong .* --x$
            stderr not-contains: Usage
            stdout any
            """, 1)

    def test_fixtures_stdin_environment_and_files_after(self):
        self.assert_all_pass(r"""
            === stdin is given
            stdin <<END
            piped
            END
            args: cat
            stdout: piped

            === a fixture file in a subfolder is read
            file sub/a.txt: content
            args: echo sub/a.txt
            stdout: sub/a.txt

            === files written by the run are checked
            file old.txt: x
            args: write out.txt written
            file-after out.txt nonl: written
            file-after old.txt: x
            file-after missing.txt absent

            === modes and folder listings after the run
            file d/old.txt: x
            file d/sub/deep.txt: y
            mode d/old.txt: 0640
            args: write d/out.txt written
            mode-after d/old.txt: 640
            listing-after d <<END
            old.txt
            out.txt
            sub/
            sub/deep.txt
            END

            === a private environment
            env: EXTRA=one=two
            args: env
            stdout regex: \A/\S+/home\n/\S+/tmp\nC\.UTF-8\nUTC\nunset\none=two\n\Z

            === an environment value in raw bytes
            env escaped: EXTRA=a\xffb
            args: env
            stdout regex: \nunset\na\xffb\n\Z

            === the run's folder stands for {tmp}
            args: echo {tmp}/x
            stdout regex: \A/\S+/work/x\n\Z
            stdout contains: {tmp}/x

            === a patterned file repeats its value
            file p.bin repeat 3 escaped: a\x00b
            file t.txt repeat 2: line
            file one.bin repeat 1 escaped: z
            args: echo
            stdout escaped: \n
            file-after p.bin escaped: a\x00ba\x00ba\x00b
            file-after t.txt <<END
            line
            line
            END
            file-after one.bin escaped: z

            === modification times after the run
            file a.txt: x
            mtime a.txt: 1700000000.123456789
            file b.txt: y
            mtime b.txt: 1600000000.5
            args: echo
            stdout escaped: \n
            mtime-after a.txt: 1700000000.123456789
            mtime-after b.txt: 1600000000.500000000

            === link targets after the run
            link ln: a.txt
            link far: {tmp}/nowhere
            args: echo
            stdout escaped: \n
            link-after ln: a.txt
            link-after far: {tmp}/nowhere

            === the mask of the run and the modes it leaves
            umask: 077
            file a.txt: x
            mode a.txt: 0640
            args: write out.txt x
            mode-after out.txt: 0600
            mode-after a.txt: 640
            """, 11)

    def test_failures_show_a_diff_and_the_closing_line(self):
        code, out = self.run_cases("""
            === differs
            args: echo one two
            stdout <<END
            one
            three
            END

            === wrong status
            args: fail boom
            stderr contains: boom

            === passes
            args: echo ok
            stdout: ok

            === wrong mode
            umask: 022
            args: write out.txt x
            mode-after out.txt: 0600
            mode-after gone.txt: 0600

            === wrong time
            file t.txt: x
            mtime t.txt: 1700000000.25
            args: echo
            stdout escaped: \n
            mtime-after t.txt: 1700000000.250000001
            mtime-after gone.txt: 1

            === wrong link
            file f.txt: x
            link ln: elsewhere
            args: echo
            stdout escaped: \n
            link-after ln: f.txt
            link-after f.txt: x
            link-after gone: x

            === skipped
            skip: waits for another part
            """)
        self.assertEqual(code, 1)
        self.assertIn("FAIL differs (t.cases:2)", out)
        self.assertIn("-three\n", out)
        self.assertIn("+two\n", out)
        self.assertIn("exit status 2, expected 0", out)
        self.assertIn("mode of out.txt differs", out)
        self.assertIn("mode of gone.txt: expected exactly '0600', but it does not exist", out)
        self.assertIn("modification time of t.txt differs", out)
        self.assertIn("modification time of gone.txt: expected exactly '1.000000000', but it does not exist", out)
        self.assertIn("link ln differs", out)
        self.assertIn("link f.txt differs", out)
        self.assertIn("link gone: expected exactly 'x', but it does not exist", out)
        self.assertIn("skip skipped: waits for another part", out)
        self.assertEqual(out.splitlines()[-1], "1 passed, 5 failed, 1 skipped")

    def test_an_unreadable_mode_the_run_reads_anyway_skips_the_case(self):
        code, out = self.run_cases("""
            === unreadable
            file d/f.txt: x
            mode d: 0000
            args: echo
            stdout escaped: \\n
            """)
        self.assertEqual(code, 0, out)
        if os.geteuid() == 0:
            self.assertIn("skip unreadable: mode d: the run reads it all the same", out)
            self.assertEqual(out.splitlines()[-1], "0 passed, 0 failed, 1 skipped", out)
        else:
            self.assertEqual(out.splitlines()[-1], "1 passed, 0 failed", out)

    def test_closed_pipe_and_closed_descriptors(self):
        code, out = self.run_cases("""
            === stdout is a pipe nobody reads
            stdout-closed: yes
            args: echo lost

            === stdin starts closed
            closed-fds: stdin
            args: fds
            stderr <<END
            0 closed
            1 open
            2 open
            END
            """)
        # The shell dies of the broken pipe, which proves the reader was gone.
        self.assertIn("exit status killed by SIGPIPE, expected 0", out)
        self.assertEqual(out.splitlines()[-1], "1 passed, 1 failed", out)
        self.assertEqual(code, 1)

    def test_tmpdir_check_and_timeout(self):
        code, out = self.run_cases("""
            === litter is found
            tmpdir-after: empty
            args: litter

            === a hung run is killed
            timeout: 0.5
            args: sleep
            """)
        self.assertIn("TMPDIR holds after the run: left-behind", out)
        self.assertIn("still running after 0.5 s; killed", out)
        self.assertEqual(out.splitlines()[-1], "0 passed, 2 failed")

    def test_image_blocks_write_files(self):
        self.assert_all_pass("""
            === a PNG and a GIF from the writers
            image a.png <<END
            data = solid(2, 1, (1, 2, 3, 255))
            END
            image b.gif <<END
            data = gif(1, 1, [[0]], [(0, 0, 0)])
            END
            args: cat
            stdin: x
            stdout: x
            file-after a.png regex: \\A\\x89PNG\\r\\n\\x1a\\n
            file-after b.gif regex: \\AGIF89a
            """, 1)

    def test_macho_blocks_write_files(self):
        self.assert_all_pass("""
            === a thin and a universal Mach-O file from the writers
            macho thin.dylib <<END
            data = dylib(team="TEAM")
            END
            macho fat <<END
            data = universal((X86_64, 3, dylib(cpu=X86_64)), (ARM64, 0, dylib()))
            END
            args: cat
            stdin: x
            stdout: x
            file-after thin.dylib regex: \\A\\xcf\\xfa\\xed\\xfe
            file-after fat regex: \\A\\xca\\xfe\\xba\\xbe\\0\\0\\0\\x02
            """, 1)

    def test_case_file_errors_fail_the_run(self):
        for text, message in [
            ("args: echo\n", "t.cases:1: an entry before the first '=== NAME' line"),
            ("=== a\nstdout <<END\nx\n", "t.cases:2: block not closed by a line 'END'"),
            ("=== a\nfrobnicate: 1\n", "t.cases:2: unknown key 'frobnicate'"),
            ("=== a\nargs: '\n", "t.cases:2: unclosed single quote"),
            ("=== a\nargs: \\q\n", "t.cases:2: unknown escape \\q"),
            ("=== a\n=== a\n", "t.cases:2: the case name 'a' is also used at t.cases:1"),
            ("=== a\nstdout-closed: yes\nstdout: x\n", "a case whose stdout is closed cannot check stdout"),
            ("# nothing\n", "no cases found"),
            ("=== a\nfile x repeat many: y\n", "t.cases:2: 'file NAME repeat N ...' takes a count of at most"),
            ("=== a\nfile x repeat 2 <<END\ny\nEND\n", "t.cases:4: 'file NAME repeat N: TEXT' repeats a one-line value"),
            ("=== a\nimage x.png <<END\npicture = 1\nEND\n", "an image block must set data to the file's bytes"),
            ("=== a\nimage x.png <<END\ndata = nothing()\nEND\n", "image block failed: NameError"),
            ("=== a\nmacho x <<END\ndata = 1\nEND\n", "a macho block must set data to the file's bytes"),
        ]:
            with self.subTest(text=text):
                code, out = self.run_cases(text)
                self.assertIn(message, out)
                self.assertEqual(code, 1)
                self.assertRegex(out.splitlines()[-1], r"^\d+ passed, [1-9]\d* failed$")


class WorkbookFixtureTest(unittest.TestCase):
    """The workbooks that 'workbook NAME <<END' writes from sheet text."""

    def test_kinds_by_extension(self):
        import io
        import zipfile
        sys.path.insert(0, str(RUNNER.parent))
        from workbook_fixtures import WorkbookError, workbook_bytes
        block = "[sheet=Data]\nA1=12\nB1='12\nC1=true\nA2:==A1*2\n[sheet=Old]\nA1=x\n!hidden Old"
        names = {"a.xlsx": "xl/worksheets/sheet1.xml", "a.xltx": "xl/worksheets/sheet2.xml",
                 "a.xlsb": "xl/worksheets/sheet1.bin", "a.ods": "content.xml"}
        for name, member in names.items():
            values = block.replace("A2:==A1*2\n", "") if name.endswith(".xlsb") else block
            with zipfile.ZipFile(io.BytesIO(workbook_bytes(name, values))) as archive:
                self.assertIn(member, archive.namelist(), name)
        with zipfile.ZipFile(io.BytesIO(workbook_bytes("a.xlsx", block))) as archive:
            sheet = archive.read("xl/worksheets/sheet1.xml").decode()
            self.assertIn('<c r="A2"><f>A1*2</f></c>', sheet)
            self.assertIn('<c r="B1" t="inlineStr"><is><t xml:space="preserve">12</t></is></c>', sheet)
            self.assertIn('state="hidden"', archive.read("xl/workbook.xml").decode())
        with self.assertRaises(WorkbookError):
            workbook_bytes("a.xlsb", block)  # formulas are written for xlsx and ods only
        with self.assertRaises(WorkbookError):
            workbook_bytes("a.txt", block)
        with self.assertRaises(WorkbookError):
            workbook_bytes("a.xlsx", "not a line of sheet text")


if __name__ == "__main__":
    unittest.main()
