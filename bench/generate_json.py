#!/usr/bin/env python3
"""Writes a deterministic JSON document of about the given size (default 100 MB) for the JSON benchmarks.

With a third argument "changed", one number in every 67th record is changed (about 4,000 numbers in
100 MB), and everything else is written exactly as without it."""
import json
import random
import sys

def record(rng, i):
    return {
        "id": i,
        "name": "user-%d" % rng.randrange(10**9),
        "email": "someone%d@example.test" % i,
        "active": rng.random() < 0.5,
        "score": round(rng.uniform(-1000, 1000), rng.randrange(1, 8)),
        "ratio": rng.random(),
        "big": rng.randrange(2**63),
        "note": None if rng.random() < 0.3 else "line one\nline \"two\" \u00e9\u4e2d",
        "tags": [rng.choice(["red", "green", "blue", "cyan"]) for _ in range(rng.randrange(6))],
        "position": {"x": rng.uniform(-180, 180), "y": rng.uniform(-90, 90), "z": rng.randrange(-500, 500)},
        "history": [{"at": 1700000000 + rng.randrange(10**7), "delta": rng.randrange(-50, 50)} for _ in range(rng.randrange(4))],
    }

def main():
    path = sys.argv[1]
    target = int(float(sys.argv[2]) * 1_000_000) if len(sys.argv) > 2 else 100_000_000
    changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
    rng = random.Random(20261216)
    with open(path, "w", encoding="utf-8") as out:
        out.write("[\n")
        written, i = 2, 0
        while written < target:
            r = record(rng, i)
            if changed and i % 67 == 33:
                r["position"]["z"] += 1
            text = ("" if i == 0 else ",\n") + json.dumps(r, ensure_ascii=False)
            out.write(text)
            written += len(text.encode("utf-8"))
            i += 1
        out.write("\n]\n")

if __name__ == "__main__":
    main()
