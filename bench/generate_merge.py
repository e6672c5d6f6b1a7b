#!/usr/bin/env python3
"""Writes the base, ours and theirs texts of the line merge benchmark, the same on every run.

usage: generate_merge.py FOLDER scattered
       generate_merge.py FOLDER clustered

scattered: a base of 1,000,000 code-like lines (about 38 MB, one line in twenty a short
repeated one such as a brace); ours and theirs each change 1,000 lines at random places, 20 of
them the same lines, where both change the same word differently (conflicts).

clustered: a base of 200,000 lines ending in CR LF; ours and theirs change runs of 5 to 50
lines (one word a line); half of theirs' runs fall on ours' runs and change another word of
each line, which merges word by word, the other half lie elsewhere.

The files are FOLDER/base.txt, FOLDER/ours.txt and FOLDER/theirs.txt.
"""
import random
import sys
from pathlib import Path

WORDS = ["alpha", "beta", "gamma", "delta", "value", "count", "index", "total", "name", "size"]
COMMON = ["", "}", "  }", "{", "  return x;"]


def base_lines(rng, count):
    lines = []
    for i in range(count):
        if rng.random() < 0.05:
            lines.append(rng.choice(COMMON))
        else:
            lines.append(f"  {rng.choice(WORDS)}_{i} = f({rng.randrange(1000000)}, {rng.choice(WORDS)}, {rng.randrange(1000)});")
    return lines


def changed(line, word_index, mark):
    """The line with one of its words replaced by a new one. A line of fewer than four words
    gains one instead, at its start for word 0 and at its end for the others; an empty line
    changed at its end stays as it is."""
    words = line.split(" ")
    real = [i for i, word in enumerate(words) if word]
    if len(real) >= 4:
        words[real[word_index]] = mark
        return " ".join(words)
    if word_index == 0:
        return f"{mark} {line}"
    return f"{line} {mark}" if line else line


def write(folder, name, lines, ending):
    (folder / name).write_bytes(ending.join(lines).encode() + ending.encode())


def scattered(folder):
    rng = random.Random(20240611)
    base = base_lines(rng, 1_000_000)
    picks = rng.sample(range(len(base)), 1_980)
    shared, ours_only, theirs_only = picks[:20], picks[20:1_000], picks[1_000:]
    ours, theirs = list(base), list(base)
    for i in ours_only:
        ours[i] = changed(base[i], 3, f"ours{i}")
    for i in theirs_only:
        theirs[i] = changed(base[i], 3, f"theirs{i}")
    for i in shared:
        ours[i] = changed(base[i], 3, f"ours{i}")
        theirs[i] = changed(base[i], 3, f"theirs{i}")
    for name, lines in (("base.txt", base), ("ours.txt", ours), ("theirs.txt", theirs)):
        write(folder, name, lines, "\n")


def clustered(folder):
    rng = random.Random(20240612)
    base = base_lines(rng, 200_000)
    ours, theirs = list(base), list(base)
    starts = sorted(rng.sample(range(0, len(base) - 60, 60), 1_200))
    for n, start in enumerate(starts):
        length = rng.randrange(5, 51)
        run = range(start, start + length)
        if n % 3 == 0:
            for i in run:
                ours[i] = changed(base[i], 0, f"o{i}")
        elif n % 3 == 1:
            # Both change the run, different words of each line.
            for i in run:
                ours[i] = changed(base[i], 0, f"o{i}")
                theirs[i] = changed(base[i], 3, f"t{i}")
        else:
            for i in run:
                theirs[i] = changed(base[i], 3, f"t{i}")
    for name, lines in (("base.txt", base), ("ours.txt", ours), ("theirs.txt", theirs)):
        write(folder, name, lines, "\r\n")


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    {"scattered": scattered, "clustered": clustered}[sys.argv[2]](folder)


if __name__ == "__main__":
    main()
