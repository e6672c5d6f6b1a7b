#!/usr/bin/env python3
"""Seeded pairs of texts and their batch manifests for bench/batch_run.sh.

generate_batch_pairs.py FOLDER [--cases N]: N pairs (default 1,000) of 20-200-line texts, one pair
in three differing in a line, and FOLDER/manifest.yaml listing them; also FOLDER/reports/ with
50 pairs of 5,000-line texts and reports.yaml, each case writing report out/N.html.
"""
import argparse
import os
import random


def words(rng, count):
    return " ".join(rng.choice(["alpha", "beta", "gamma", "delta", "omega", "sigma", "kappa", "zeta"])
                    for _ in range(count))


def write_pair(folder, index, lines, rng, differs):
    left = [words(rng, rng.randint(3, 12)) for _ in range(lines)]
    right = list(left)
    if differs:
        right[rng.randrange(lines)] = words(rng, 5) + " changed"
    for side, text in (("l", left), ("r", right)):
        with open(os.path.join(folder, f"{index}.{side}.txt"), "w") as out:
            out.write("\n".join(text) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--cases", type=int, default=1000)
    args = parser.parse_args()
    rng = random.Random(88)
    pairs = os.path.join(args.folder, "pairs")
    os.makedirs(pairs, exist_ok=True)
    with open(os.path.join(args.folder, "manifest.yaml"), "w") as manifest:
        manifest.write("comparisons:\n")
        for i in range(args.cases):
            write_pair(pairs, i, rng.randint(20, 200), rng, i % 3 == 0)
            manifest.write(f"  - {{left: pairs/{i}.l.txt, right: pairs/{i}.r.txt}}\n")
    big = os.path.join(args.folder, "big")
    os.makedirs(big, exist_ok=True)
    with open(os.path.join(args.folder, "reports.yaml"), "w") as manifest:
        manifest.write("comparisons:\n")
        for i in range(50):
            write_pair(big, i, 5000, rng, True)
            manifest.write(f"  - {{left: big/{i}.l.txt, right: big/{i}.r.txt, report: out/{i}.html}}\n")


if __name__ == "__main__":
    main()
