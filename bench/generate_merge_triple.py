#!/usr/bin/env python3
"""Writes the base, ours and theirs JSON texts of the data merge benchmark, the same on every run.

usage: generate_merge_triple.py FOLDER [COUNT]

A two-space indented document {"version", "items": [217,000 objects with "id"]} of about 47 MB
(2.6 million values); COUNT items instead make a smaller triple of the same shape.
Ours changes "score" in every 50th item, appends 100 items and bumps "version"; theirs renames
"name" (the line next to "score") in every 50th item and deletes every 997th (the next one where
ours changed the 997th). A line merge leaves a conflict wherever both touched one item; a merge by
data has none.

The files are FOLDER/base.json, FOLDER/ours.json and FOLDER/theirs.json.
"""
import json
import random
import sys
from pathlib import Path

COUNT = 217_000


def item(rng, i):
    return {
        "id": i,
        "name": f"n{i}",
        "score": rng.randrange(100000) / 100,
        "tags": [rng.randrange(10) for _ in range(4)],
        "owner": {"team": f"t{i % 40}", "since": 2000 + i % 25},
    }


def main():
    folder = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else COUNT
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(80)
    items = [item(rng, i) for i in range(count)]
    base = {"version": 1, "items": items}
    ours = {"version": 2, "items": [dict(x) for x in items]}
    for k in range(0, count, 50):
        ours["items"][k]["score"] = ours["items"][k]["score"] + 1
    ours["items"] += [item(rng, count + j) for j in range(100)]
    theirs = {"version": 1, "items": []}
    deleted = {k if k % 50 else k + 1 for k in range(996, count, 997)}
    for k, x in enumerate(items):
        if k in deleted:
            continue
        x = dict(x)
        if k % 50 == 0:
            x["name"] = x["name"] + " renamed"
        theirs["items"].append(x)
    for name, doc in (("base", base), ("ours", ours), ("theirs", theirs)):
        (folder / f"{name}.json").write_text(json.dumps(doc, indent=2) + "\n")


main()
