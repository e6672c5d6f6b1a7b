#!/usr/bin/env python3
"""Writes two deterministic JSON arrays of small keyed objects (nested arrays and objects, an "id"
each) for the data tree benchmark: LEFT with ITEMS items and RIGHT, the same but with one number
changed in every 100th item.  Usage: generate_tree_json.py LEFT RIGHT [ITEMS]"""
import json
import random
import sys


def record(rng, i):
    return {
        "id": i,
        "name": "user-%d" % rng.randrange(10**9),
        "active": rng.random() < 0.5,
        "score": round(rng.uniform(-1000, 1000), rng.randrange(1, 6)),
        "ratio": round(rng.random(), 9),
        "tags": [rng.choice(["red", "green", "blue", "cyan"]) for _ in range(rng.randrange(4))],
        "position": {"x": round(rng.uniform(-180, 180), 6), "y": round(rng.uniform(-90, 90), 6), "z": rng.randrange(-500, 500)},
        "history": [{"at": 1700000000 + rng.randrange(10**7), "delta": rng.randrange(-50, 50)} for _ in range(rng.randrange(3))],
        "note": None if rng.random() < 0.5 else "line \"two\" \u00e9",
    }


def main():
    left_path, right_path = sys.argv[1], sys.argv[2]
    items = int(sys.argv[3]) if len(sys.argv) > 3 else 400_000
    rng = random.Random(20261216)
    with open(left_path, "w", encoding="utf-8") as left, open(right_path, "w", encoding="utf-8") as right:
        left.write("[\n")
        right.write("[\n")
        for i in range(items):
            r = record(rng, i)
            sep = "" if i == 0 else ",\n"
            left.write(sep + json.dumps(r, ensure_ascii=False))
            if i % 100 == 50:
                r["position"]["z"] += 1
            right.write(sep + json.dumps(r, ensure_ascii=False))
        left.write("\n]\n")
        right.write("\n]\n")


if __name__ == "__main__":
    main()
