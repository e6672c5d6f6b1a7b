#!/usr/bin/env python3
"""Writes a pair of source files (C++, or Python where LEFT ends in .py) for timing the coloured
terminal diff: the left is the base file
cut or repeated to the given number of lines, the right is the left with a few lines changed
(every other change replaces a line, the rest insert one).

Usage: generate_highlight_pairs.py BASE LEFT RIGHT LINES CHANGES spread|early [comments]
  spread: the changes are spread evenly through the file; early: all in the first 1,000 lines.
  comments (C++ only): the changes open a block comment and the next one closes it, so that the
  lines between are parsed differently on the two sides.
"""
import pathlib
import sys


def main():
    base, left, right = (pathlib.Path(p) for p in sys.argv[1:4])
    lines_wanted, changes, placement = int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    comments = len(sys.argv) > 7 and sys.argv[7] == "comments"
    source = base.read_text(encoding="utf-8").splitlines()
    lines = []
    while len(lines) < lines_wanted:
        lines += source[: lines_wanted - len(lines)]
    span = lines_wanted if placement == "spread" else min(1_000, lines_wanted)
    at = [span * (k + 1) // (changes + 1) for k in range(changes)]
    changed = list(lines)
    for k, n in reversed(list(enumerate(at))):
        text = (f"    changed_{k} = {k}  # changed line" if left.suffix == ".py"
                else f"  int changed_{k} = {k};  // changed line")
        if comments and k + 1 < changes:
            text = f"  /* changed_{k}: opened" if k % 2 == 0 else f"  changed_{k}: closed */"
        if k % 2 == 0:
            changed[n] = text
        else:
            changed.insert(n, text)
    left.write_text("\n".join(lines) + "\n", encoding="utf-8")
    right.write_text("\n".join(changed) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
