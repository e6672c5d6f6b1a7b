#!/usr/bin/env python3
"""Writes a Word 97 or RTF benchmark document: 5,000 paragraphs of words with windows-1252
quotes and dashes, a HYPERLINK field in every 25th paragraph, about 1 MB (doc) or 1.2 MB (RTF).
With "changed", 200 paragraphs spread through the text differ.

  generate_legacy_documents.py doc|rtf OUT [changed]
"""
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "cli"))
import legacy_fixtures  # noqa: E402

PARAGRAPHS = 5000
CHANGED = 200
WORDS = ("account balance compare document draft edition figure growth history index journal ledger "
         "margin notice outline preview quarter record summary table update version window yield").split()


def paragraphs(changed: bool):
    rng = random.Random(61)
    step = PARAGRAPHS // CHANGED
    for n in range(PARAGRAPHS):
        words = [rng.choice(WORDS) for _ in range(25)]
        if changed and n % step == step // 2:
            words[3] = "revised"
            words[-1] = "appended"
        link = f"https://example.com/page/{n}" if n % 25 == 0 else None
        yield n, " ".join(words), link


def doc(changed: bool) -> bytes:
    out = bytearray()
    for n, text, link in paragraphs(changed):
        out += f"{n}. ".encode() + b"\x93" + text.encode() + b"\x94 \x96 end"
        if link:
            out += b" \x13 HYPERLINK \"" + link.encode() + b"\" \x14link " + str(n).encode() + b"\x15"
        out += b"\r"
    return legacy_fixtures.word97_bytes(bytes(out))


def rtf(changed: bool) -> bytes:
    out = [r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}}{\colortbl;\red0\green0\blue0;}"
           r"{\info{\title Bench}}\pard\f0\fs20 "]
    for n, text, link in paragraphs(changed):
        para = rf"{n}. \ldblquote {text}\rdblquote  \'96 end\plain\f0\fs20 "
        if link:
            para += "{\\field{\\*\\fldinst HYPERLINK \"" + link + "\"}{\\fldrslt link " + str(n) + "}}"
        out.append(para + "\\par\n")
    out.append("}")
    return "".join(out).encode("ascii")


def main() -> None:
    kind, target = sys.argv[1], Path(sys.argv[2])
    changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
    target.write_bytes(doc(changed) if kind == "doc" else rtf(changed))


if __name__ == "__main__":
    main()
