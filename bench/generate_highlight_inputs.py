#!/usr/bin/env python3
"""Writes the inputs of the colouring benchmark: a C++ file of exactly the given number of lines
(default 100,000), made of this repository's own C++ sources repeated, and a JSON document of
about the given size (default 50 MB) with two-space indentation.

Usage: generate_highlight_inputs.py CPP_PATH JSON_PATH [LINES [MEGABYTES]]
"""
import json
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from generate_json import record  # noqa: E402


def write_cpp(path, lines_wanted):
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    sources = sorted(p for p in root.rglob("*") if p.suffix in (".cpp", ".hpp"))
    lines = []
    for p in sources:
        lines += p.read_text(encoding="utf-8").splitlines()
    out = []
    while len(out) < lines_wanted:
        out += lines[: lines_wanted - len(out)]
    pathlib.Path(path).write_text("\n".join(out) + "\n", encoding="utf-8")


def write_json(path, megabytes):
    target = int(megabytes * 1_000_000)
    rng = random.Random(20261216)
    with open(path, "w", encoding="utf-8") as out:
        out.write("[\n")
        written, i = 2, 0
        while written < target:
            text = ("" if i == 0 else ",\n") + json.dumps(record(rng, i), ensure_ascii=False, indent=2)
            out.write(text)
            written += len(text.encode("utf-8"))
            i += 1
        out.write("\n]\n")


def main():
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 100_000
    megabytes = float(sys.argv[4]) if len(sys.argv) > 4 else 50
    write_cpp(sys.argv[1], lines)
    write_json(sys.argv[2], megabytes)


if __name__ == "__main__":
    main()
