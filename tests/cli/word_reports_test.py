"""Word reports read by python3-docx.

Writes the tracked-changes Word report of pairs of texts with the built binary, opens each with
python3-docx (Debian's python3-docx; the report's test section of scripts/install-deps lists it),
and checks that every revision is a tracked insertion or deletion by "Quorvel", that the core
properties carry the title and the author, and that accepting every revision gives the right
text's paragraphs and rejecting every one the left's.
"""

import argparse
import copy
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BINARY = ""
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"

PAIRS = [
    ("the big cat\n", "the small cat\n"),
    ("keep\none two\nsame\n\ntail\n", "keep\nthree\nsame\ntail\nmore\n"),
    ("a b c d\n", "w x y z\n"),
    ("tab\there & <there>\n", "tab\tthere & <here>\n"),
    ("\u732b\u304c\u3044\u308b\n", "\u72ac\u304c\u3044\u308b\n"),
    ("x\r\ny\r\n", "x\r\nz\r\n"),
    ("", "only the right\n"),
]


def paragraphs_of(text):
    if text.endswith("\n"):
        text = text[:-1]
    if not text:
        return []
    return [piece[:-1] if piece.endswith("\r") else piece for piece in text.split("\n")]


def resolved(body, accept):
    """The paragraphs with every revision accepted (or rejected), as a word processor gives them."""
    body = copy.deepcopy(body)
    gone, kept = ("del", "ins") if accept else ("ins", "del")
    out, carried = [], ""
    for paragraph in body.iter(W + "p"):
        mark = paragraph.find(f"{W}pPr/{W}rPr/{W}{gone}")
        text = carried
        for run in paragraph.iter(W + "r"):
            revision = run.getparent()
            if revision.tag == W + gone:
                continue
            for child in run:
                if child.tag in (W + "t", W + "delText"):
                    text += child.text or ""
                elif child.tag == W + "tab":
                    text += "\t"
        if mark is not None:
            carried = text
        else:
            out.append(text)
            carried = ""
    if carried:
        out.append(carried)
    return out


class WordReportsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())

    def report(self, left, right, name="r.docx"):
        (self.folder / "a.txt").write_text(left, encoding="utf-8", newline="")
        (self.folder / "b.txt").write_text(right, encoding="utf-8", newline="")
        run = subprocess.run([BINARY, "a.txt", "b.txt", "--report", name], cwd=self.folder, capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return self.folder / name

    def test_every_report_opens_with_its_revisions_by_quorvel(self):
        import docx  # python3-docx
        for left, right in PAIRS:
            with self.subTest(left=left, right=right):
                document = docx.Document(str(self.report(left, right)))
                self.assertEqual(document.core_properties.title, "Changes from a.txt to b.txt")
                self.assertEqual(document.core_properties.author, "Quorvel")
                body = document.element.body
                revisions = [e for e in body.iter() if e.tag in (W + "ins", W + "del")]
                if left != right:
                    self.assertTrue(revisions)
                for revision in revisions:
                    self.assertEqual(revision.get(W + "author"), "Quorvel")
                ids = [int(revision.get(W + "id")) for revision in revisions]
                self.assertEqual(ids, list(range(1, len(ids) + 1)))
                # Deleted text is only ever in deletions, inserted text only in insertions.
                for deleted_text in body.iter(W + "delText"):
                    self.assertEqual(deleted_text.getparent().getparent().tag, W + "del")
                self.assertEqual(resolved(body, True), paragraphs_of(right))
                self.assertEqual(resolved(body, False), paragraphs_of(left))
                # python3-docx's own paragraph view holds every paragraph of the body.
                self.assertEqual(len(document.paragraphs), len(list(body.iter(W + "p"))))

    def test_the_big_cat_reads_as_one_paragraph(self):
        import docx
        document = docx.Document(str(self.report("the big cat\n", "the small cat\n")))
        self.assertEqual([p.text for p in document.paragraphs], ["the  cat"])
        body = document.element.body
        self.assertEqual([e.text for e in body.iter(W + "delText")], ["big"])
        self.assertEqual([t.text for i in body.iter(W + "ins") for t in i.iter(W + "t")], ["small"])


class ReportFaultsTest(unittest.TestCase):
    """A report that cannot be written whole (a full disk, a SIGINT while it is written) leaves the
    old file as it was, or none, and no temporary file: Word reports, text patches and folder
    patches alike."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        rng = random.Random(79)
        words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
        left = "".join(" ".join(rng.choice(words) for _ in range(8)) + f" {rng.randrange(10**9)}\n"
                       for _ in range(400))
        right = left.replace("beta", "BETA", 50)
        (self.folder / "a.txt").write_text(left)
        (self.folder / "b.txt").write_text(right)
        for side, text in (("L", left), ("R", right)):
            (self.folder / side).mkdir()
            (self.folder / side / "x.txt").write_text(text)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def leftovers(self):
        return sorted(p.name for p in self.folder.iterdir() if p.name.startswith(".quorvel-"))

    def reports(self):
        return [("a.txt", "b.txt", "r.docx"), ("a.txt", "b.txt", "r.patch"), ("L", "R", "r.patch")]

    def test_a_full_disk_leaves_no_report(self):
        script = "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\""
        for left, right, name in self.reports():
            with self.subTest(left=left, report=name):
                report = self.folder / name
                for old in (None, b"the old report\n"):
                    if old is None:
                        report.unlink(missing_ok=True)
                    else:
                        report.write_bytes(old)
                    run = subprocess.run(["/bin/sh", "-c", script, BINARY, left, right, "--report", name],
                                         cwd=self.folder, capture_output=True)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertTrue(run.stderr.startswith(
                        f"Quorvel: The report could not be exported: {name}: ".encode()), run.stderr)
                    if old is None:
                        self.assertFalse(report.exists())
                    else:
                        self.assertEqual(report.read_bytes(), old)
                    self.assertEqual(self.leftovers(), [])

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_interrupted_while_writing_leaves_no_report(self):
        for left, right, name in self.reports():
            with self.subTest(left=left, report=name):
                report = self.folder / name
                for old in (None, b"the old report\n"):
                    if old is None:
                        report.unlink(missing_ok=True)
                    else:
                        report.write_bytes(old)
                    # The signal comes as the report's first bytes go to its temporary file.
                    run = subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "trace=write",
                                          "-e", "inject=write:signal=SIGINT:when=1", BINARY, left, right,
                                          "--report", name], cwd=self.folder, capture_output=True)
                    self.assertIn(run.returncode, (-signal.SIGINT, 128 + signal.SIGINT), run.stderr)
                    if old is None:
                        self.assertFalse(report.exists())
                    else:
                        self.assertEqual(report.read_bytes(), old)
                    self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = str(Path(known.binary).resolve())
    unittest.main(argv=[sys.argv[0]] + rest)
