#!/usr/bin/env python3
"""Writes two related texts for the line alignment benchmark, the same on every run.

usage: generate_line_texts.py LEFT RIGHT LINES CHANGED REMOVED
       generate_line_texts.py LEFT RIGHT LINES --everywhere
       generate_line_texts.py LEFT RIGHT LINES --log BLOCKS

The left text has LINES lines of code-like text (about 47 bytes each, one in twenty a short
repeated line such as a brace). The right text is the left with CHANGED lines replaced by new
ones and REMOVED lines left out, at random places; with --everywhere it shares no line at all.
With --log the texts are log lines instead (timestamps, levels, messages of 30 to 160 bytes,
one in eight a line repeated many times) and the right text differs from the left in BLOCKS
places, each a run of 1 to 40 lines changed, inserted or removed.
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


LEVELS = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
REPEATED = ["-- heartbeat --", "ok", "retrying connection", "cache flushed", "GET /health 200"]


def log_line(rng, i):
    if rng.random() < 0.125:
        return rng.choice(REPEATED)
    words = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 22)))
    return (f"2026-12-{1 + i // 100000:02d}T{(i // 3600) % 24:02d}:{(i // 60) % 60:02d}:{i % 60:02d}."
            f"{rng.randrange(1000):03d} {rng.choice(LEVELS)} [worker-{rng.randrange(64)}] {words}")


def log_pair(rng, count, blocks):
    left = [log_line(rng, i) for i in range(count)]
    right = []
    starts = sorted(rng.sample(range(count), blocks))
    at = 0
    for start in starts:
        if start < at:
            continue
        right.extend(left[at:start])
        length = rng.randrange(1, 41)
        kind = rng.randrange(3)
        if kind != 2:  # changed or inserted lines
            right.extend(f"{log_line(rng, start + k)} (edited)" for k in range(length))
        at = start if kind == 1 else min(count, start + length)
    right.extend(left[at:])
    return left, right


def main():
    left_path, right_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(20261012)
    if sys.argv[4] == "--log":
        left, right = log_pair(rng, count, int(sys.argv[5]))
        for path, lines in ((left_path, left), (right_path, right)):
            with open(path, "w", encoding="utf-8") as out:
                out.write("\n".join(lines) + "\n")
        return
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
