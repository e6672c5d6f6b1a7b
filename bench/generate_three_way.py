#!/usr/bin/env python3
"""Writes a base folder and two changed copies of it (OUT/base, OUT/left, OUT/right) for the
three-way folder benchmark.

Shapes:
  text   FILES text files of 50 lines in FILES/100 folders. The left changes line 3 of every 10th
         file; the right changes line 46 of every 10th file and of every 50th file counted from
         the 5th; both change line 21 of every 500th file, each its own way (conflicts).
  small  FILES small files of 3 lines in FILES/100 folders; 1% changed: the left changes line 1
         of every 200th file, the right line 3 of every 200th file counted from the 100th.
  json   FILES JSON files of about SIZE bytes (an array of objects) in one folder, each changed
         on both sides in different objects: the left renames a field value near the start, the
         right near the end.
"""
import argparse
import json
import os


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def text_file(index, lines):
    return [f"file {index} line {n} holds a few words of ordinary text\n" for n in range(1, lines + 1)]


def text_shape(out, files):
    for i in range(files):
        name = f"d{i // 100:03}/f{i:05}.txt"
        base = text_file(i, 50)
        left, right = list(base), list(base)
        if i % 10 == 0:
            left[2] = f"file {i} line 3 changed on the left\n"
            right[45] = f"file {i} line 46 changed on the right\n"
        if i % 50 == 5:
            right[45] = f"file {i} line 46 changed on the right\n"
        if i % 500 == 0:
            left[20] = f"file {i} line 21 changed on the left\n"
            right[20] = f"file {i} line 21 changed on the right\n"
        for side, lines in (("base", base), ("left", left), ("right", right)):
            write(os.path.join(out, side, name), "".join(lines))


def small_shape(out, files):
    for i in range(files):
        name = f"d{i // 100:04}/s{i:06}.txt"
        base = [f"small {i}\n", "second line\n", "third line\n"]
        left, right = list(base), list(base)
        if i % 200 == 0:
            left[0] = f"small {i} left\n"
        if i % 200 == 100:
            right[2] = "third line right\n"
        for side, lines in (("base", base), ("left", left), ("right", right)):
            write(os.path.join(out, side, name), "".join(lines))


def json_shape(out, files, size):
    for i in range(files):
        items = []
        total = 0
        n = 0
        while total < size:
            item = {"id": n, "name": f"item {n} of file {i}", "tags": ["a", "b", "c"], "weight": n * 0.5,
                    "notes": "a line of notes that pads each object to a realistic size"}
            items.append(item)
            total += len(json.dumps(item)) + 6
            n += 1
        base = items
        left = json.loads(json.dumps(items))
        right = json.loads(json.dumps(items))
        left[1]["name"] = f"renamed on the left {i}"
        right[-2]["name"] = f"renamed on the right {i}"
        for side, data in (("base", base), ("left", left), ("right", right)):
            write(os.path.join(out, side, f"j{i:04}.json"), json.dumps(data, indent=2) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("shape", choices=["text", "small", "json"])
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--size", type=int, default=1 << 20)
    args = parser.parse_args()
    if args.shape == "text":
        text_shape(args.out, args.files)
    elif args.shape == "small":
        small_shape(args.out, args.files)
    else:
        json_shape(args.out, args.files, args.size)


if __name__ == "__main__":
    main()
