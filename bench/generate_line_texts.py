#!/usr/bin/env python3
"""Writes two related texts for the line alignment benchmark, the same on every run.

usage: generate_line_texts.py LEFT RIGHT LINES CHANGED REMOVED
       generate_line_texts.py LEFT RIGHT LINES --everywhere

The left text has LINES lines of code-like text (about 47 bytes each, one in twenty a short
repeated line such as a brace). The right text is the left with CHANGED lines replaced by new
ones and REMOVED lines left out, at random places; with --everywhere it shares no line at all.
"""
import random
import sys

WORDS = ["alpha", "beta", "gamma", "delta", "value", "count", "index", "result", "buffer", "total",
         "name", "size", "offset", "record", "line"]
COMMON = ["", "}", "    }", "{", "    return result;", "        break;"]


def left_lines(rng, count):
    lines = []
    for i in range(count):
        if rng.random() < 0.05:
            lines.append(rng.choice(COMMON))
        else:
            lines.append(f"    {rng.choice(WORDS)}_{i} = {rng.choice(WORDS)}({rng.randrange(1000000)}, "
                         f"{rng.choice(WORDS)}) + {rng.randrange(100000)};")
    return lines


def main():
    left_path, right_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(20261012)
    left = left_lines(rng, count)
    if sys.argv[4] == "--everywhere":
        right = [f"    other_{i} = {rng.randrange(10**9)} * {rng.choice(WORDS)};" for i in range(count)]
    else:
        changed, removed = int(sys.argv[4]), int(sys.argv[5])
        right = list(left)
        picks = rng.sample(range(count), changed + removed)
        for p in picks[:changed]:
            right[p] = f"    {rng.choice(WORDS)}_{p} = changed({rng.randrange(1000000)});"
        gone = set(picks[changed:])
        right = [line for i, line in enumerate(right) if i not in gone]
    for path, lines in ((left_path, left), (right_path, right)):
        with open(path, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
