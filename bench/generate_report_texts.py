#!/usr/bin/env python3
"""Writes the two pairs of texts of the report benchmark, the same on every run.

usage: generate_report_texts.py FOLDER

lines-left.txt, lines-right.txt: 100,000 lines of prose-like text (about 53 bytes each, 5.3 MB);
the right text has 1 % of the lines edited (a word replaced), removed or inserted, a third each,
at random places.
words-left.txt, words-right.txt: 20,000 lines of 30 to 60 words; every third line of the right
text has 1 to 3 of its words replaced.
"""
import random
import sys
from pathlib import Path

WORDS = ["report", "value", "table", "folder", "change", "number", "system", "line", "text", "file",
         "order", "result", "option", "window", "record", "column", "budget", "source", "target", "page",
         "quiet", "amber", "river", "stone", "cloud", "light", "north", "ember", "field", "glass"]


def sentence(rng: random.Random, words: int) -> str:
    return " ".join(rng.choice(WORDS) for _ in range(words))


def lines_pair(rng: random.Random) -> tuple[list[str], list[str]]:
    left = [f"{i:06d} {sentence(rng, 7)}" for i in range(100_000)]
    right = list(left)
    picks = rng.sample(range(len(left)), 1_000)
    edited, removed, inserted = picks[:333], set(picks[333:666]), picks[666:]
    for p in edited:
        words = right[p].split(" ")
        words[rng.randrange(1, len(words))] = rng.choice(WORDS).upper()
        right[p] = " ".join(words)
    insert_after = set(inserted)
    out = []
    for i, line in enumerate(right):
        if i in removed:
            continue
        out.append(line)
        if i in insert_after:
            out.append(f"new {sentence(rng, 8)}")
    return left, out


def words_pair(rng: random.Random) -> tuple[list[str], list[str]]:
    left = [sentence(rng, rng.randint(30, 60)) for _ in range(20_000)]
    right = []
    for i, line in enumerate(left):
        if i % 3 != 2:
            right.append(line)
            continue
        words = line.split(" ")
        for position in rng.sample(range(len(words)), rng.randint(1, 3)):
            words[position] = rng.choice(WORDS) + "ed"
        right.append(" ".join(words))
    return left, right


def main() -> None:
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20261218)
    for name, (left, right) in (("lines", lines_pair(rng)), ("words", words_pair(rng))):
        (folder / f"{name}-left.txt").write_text("\n".join(left) + "\n")
        (folder / f"{name}-right.txt").write_text("\n".join(right) + "\n")


if __name__ == "__main__":
    main()
