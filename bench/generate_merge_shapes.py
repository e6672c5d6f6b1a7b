#!/usr/bin/env python3
"""Writes the second shapes of the data merge benchmark, the same on every run.

usage: generate_merge_shapes.py TRIPLE_FOLDER FOLDER

- FOLDER/minified: the triple of TRIPLE_FOLDER (bench/generate_merge_triple.py) on one line each.
- FOLDER/unkeyed: {"items": [217,000 objects without an identifier]}, two-space indented; ours
  inserts 50 items at the front, theirs appends 50 at the end and changes "score" in every 500th.
- FOLDER/numbers: {"arrays": [10,000 arrays of 2,000 numbers]}, each array on one line; ours
  removes one item from each array, theirs changes the first number of every 10th array.
"""
import json
import random
import sys
from pathlib import Path


def write(folder, texts):
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in texts.items():
        (folder / f"{name}.json").write_text(text)


def minified(triple, folder):
    texts = {}
    for name in ("base", "ours", "theirs"):
        doc = json.loads((triple / f"{name}.json").read_text())
        texts[name] = json.dumps(doc, separators=(",", ":")) + "\n"
    write(folder, texts)


def unkeyed(folder, count=217_000):
    rng = random.Random(81)

    def item(i):
        return {"name": f"n{i}", "score": rng.randrange(100000) / 100, "tags": [rng.randrange(10) for _ in range(4)],
                "owner": {"team": f"t{i % 40}", "since": 2000 + i % 25}}

    items = [item(i) for i in range(count)]
    ours = [item(count + j) for j in range(50)] + items
    theirs = [dict(x) for x in items]
    for k in range(0, count, 500):
        theirs[k]["score"] = theirs[k]["score"] + 1
    theirs += [item(2 * count + j) for j in range(50)]
    write(folder, {name: json.dumps({"items": doc}, indent=2) + "\n"
                   for name, doc in (("base", items), ("ours", ours), ("theirs", theirs))})


def numbers(folder, arrays=10_000, length=2_000):
    rng = random.Random(82)
    base = [[rng.randrange(1000) for _ in range(length)] for _ in range(arrays)]
    ours = [a[:k] + a[k + 1:] for a, k in ((a, rng.randrange(length)) for a in base)]
    theirs = [([a[0] + 1] + a[1:]) if i % 10 == 0 else a for i, a in enumerate(base)]

    def text(doc):
        rows = ",\n".join("    " + json.dumps(a, separators=(",", ":")) for a in doc)
        return '{\n  "arrays": [\n' + rows + "\n  ]\n}\n"

    write(folder, {"base": text(base), "ours": text(ours), "theirs": text(theirs)})


def main():
    triple, folder = Path(sys.argv[1]), Path(sys.argv[2])
    minified(triple, folder / "minified")
    unkeyed(folder / "unkeyed")
    numbers(folder / "numbers")


main()
