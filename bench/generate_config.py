#!/usr/bin/env python3
"""Writes a deterministic TOML or INI file of about the given size in MB for the reader benchmarks.

Usage: generate_config.py toml|ini PATH MB [changed|theirs]
TOML: arrays of tables with comments, inline tables, dates, floats and strings. INI: sections of
key = value lines with comments and list keys. With "changed", a value in every 150th record is
changed (a few thousand in 20 MB) and everything else is written exactly as without it. With
"theirs", the line next to that value is changed in the same records instead: merged with
"changed" as ours, the lines conflict and the data does not."""
import random
import sys


def toml_record(rng, i, changed):
    score = round(rng.uniform(-1000, 1000), rng.randrange(1, 6))
    if changed == "changed" and i % 150 == 75:
        score += 1
    day = 1 + rng.randrange(28)
    active = rng.random() < 0.5
    if changed == "theirs" and i % 150 == 75:
        active = not active
    return (
        f"# record {i}\n"
        f"[[item]]\n"
        f"id = {i}\n"
        f'name = "user-{rng.randrange(10**9)}"\n'
        f"active = {'true' if active else 'false'}\n"
        f"score = {score}\n"
        f"created = 2024-{1 + rng.randrange(12):02d}-{day:02d}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:00Z\n"
        f"tags = [{', '.join(repr(rng.choice(['red', 'green', 'blue'])) for _ in range(rng.randrange(4)))}]\n"
        f"position = {{ x = {rng.uniform(-180, 180)!r}, y = {rng.uniform(-90, 90)!r}, z = {rng.randrange(-500, 500)} }}\n"
        f"note = 'line {rng.randrange(10**6)} é'  # a comment\n\n"
    )


def ini_record(rng, i, changed):
    value = rng.randrange(10**9)
    if changed == "changed" and i % 150 == 75:
        value += 1
    folder = rng.randrange(10**6)
    if changed == "theirs" and i % 150 == 75:
        folder += 1
    return (
        f"; record {i}\n"
        f"[section-{i}]\n"
        f"name = user-{value}\n"
        f"path : /srv/{folder}/data\n"
        f"enabled = {'yes' if rng.random() < 0.5 else 'no'}\n"
        f"ratio = {rng.random()!r}\n"
        f"description = some words here {rng.randrange(10**6)}\n\n"
    )


def main():
    kind, path, mb = sys.argv[1], sys.argv[2], float(sys.argv[3])
    changed = sys.argv[4] if len(sys.argv) > 4 else ""
    make = toml_record if kind == "toml" else ini_record
    rng = random.Random(20261216)
    target = int(mb * 1_000_000)
    written, i = 0, 0
    with open(path, "w", encoding="utf-8") as out:
        while written < target:
            text = make(rng, i, changed)
            out.write(text)
            written += len(text.encode("utf-8"))
            i += 1


if __name__ == "__main__":
    main()
