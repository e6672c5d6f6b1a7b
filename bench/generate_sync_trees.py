#!/usr/bin/env python3
"""Writes a folder tree and a changed copy of it for the synchronization benchmarks.

  generate_sync_trees.py OUT [--files N] [--shape tree|flat|chain] [--seed S]

OUT/left holds N files (default 100,000) of 5 to 60 lines; with the shape "tree" they sit in N/10
folders two levels deep, "flat" puts them all in one folder, "chain" in folders 30 deep. OUT/right
is a copy in which 1% of the files are edited (size and time differ), 0.1% are removed and 0.1%
are added. Every time is set, so two runs write byte-equal trees with equal times.
"""
import argparse
import os
import random
import shutil

BASE_TIME_NS = 1_700_000_000_000_000_000
CHAIN_DEPTH = 30


def folder_of(index, files, shape):
    if shape == "flat":
        return "all"
    if shape == "chain":
        depth = index % CHAIN_DEPTH
        return os.path.join(*[f"level-{d:02}" for d in range(depth + 1)])
    folders = max(files // 10, 1)
    folder = index // 10 % folders
    return os.path.join(f"d{folder % 100:02}", f"folder-{folder:05}")


def text_of(rng, index):
    return "".join(f"line {i} of file {index}: {rng.randrange(1 << 30):08x}\n" for i in range(rng.randint(5, 60)))


def write(path, text, time_ns):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.utime(path, ns=(time_ns, time_ns))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--shape", choices=("tree", "flat", "chain"), default="tree")
    parser.add_argument("--seed", type=int, default=83)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    left = os.path.join(args.out, "left")
    right = os.path.join(args.out, "right")
    for side in (left, right):
        shutil.rmtree(side, ignore_errors=True)
    counts = {"edited": 0, "removed": 0, "added": 0}
    for index in range(args.files):
        relative = os.path.join(folder_of(index, args.files, args.shape), f"file-{index:06}.txt")
        text = text_of(rng, index)
        time_ns = BASE_TIME_NS + index * 1_000_000_000
        write(os.path.join(left, relative), text, time_ns)
        roll = rng.random()
        if roll < 0.001:
            counts["removed"] += 1
            continue
        if roll < 0.011:
            counts["edited"] += 1
            text += "an edited line\n"
            time_ns += 3_600_000_000_000
        write(os.path.join(right, relative), text, time_ns)
    for index in range(args.files // 1000):
        relative = os.path.join(folder_of(index * 7, args.files, args.shape), f"added-{index:05}.txt")
        write(os.path.join(right, relative), text_of(rng, -index), BASE_TIME_NS)
        counts["added"] += 1
    print(f"{args.files} files in {left}; {right}: {counts['edited']} edited, {counts['removed']} removed, "
          f"{counts['added']} added")


if __name__ == "__main__":
    main()
