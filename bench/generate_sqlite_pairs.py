#!/usr/bin/env python3
"""Writes two SQLite databases for bench/sqlite_compare.sh, the right one changed.

usage: generate_sqlite_pairs.py items LEFT RIGHT ROWS
       generate_sqlite_pairs.py texts LEFT RIGHT
       generate_sqlite_pairs.py rowids LEFT RIGHT

items:  ROWS rows x 8 columns under an integer key; every (ROWS / 10,000)th row differs.
texts:  500,000 rows keyed by text (a TEXT PRIMARY KEY), inserted out of key order, with texts of
        20 to 200 bytes; 5,000 rows changed, 500 removed and 500 added.
rowids: 900,000 rows with no primary key (matched by rowid), rowids with gaps, wider texts;
        changed in three clusters of 2,000 rows, 1,000 rows removed and 1,000 added.
"""
import os
import random
import sqlite3
import sys

WORDS = ["alpha", "beta", "gamma", "delta", "order", "customer", "shipped", "pending", "north", "south"]


def write_pair(left, right, create, insert, rows_of):
    """Each side written afresh from rows_of(changed)."""
    for path, changed in ((left, False), (right, True)):
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        db.execute("PRAGMA journal_mode=OFF")
        db.execute(create)
        db.executemany(insert, rows_of(changed))
        db.commit()
        db.close()


def items(count):
    step = max(count // 10_000, 1)

    def rows(changed):
        for i in range(count):
            qty = i % 97 + (1 if changed and i % step == 0 else 0)
            yield (i, f"item {i}", qty, i * 0.25, f"tag{i % 13}", "note " * (i % 4), i / 7, bytes([i % 256]) * 4)

    return ("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, "
            "tag TEXT, note TEXT, score REAL, code BLOB)", "INSERT INTO items VALUES(?, ?, ?, ?, ?, ?, ?, ?)", rows)


def texts():
    def text(rng, low, high):
        out = ""
        while len(out) < low:
            out += rng.choice(WORDS) + " "
        return out[: rng.randrange(low, high)]

    def rows(changed):
        rng = random.Random(91)
        for i in range(500_000):
            row = (f"ord-{(i * 7919) % 1_000_003:07d}-{i % 97:02d}", text(rng, 20, 60), text(rng, 40, 200),
                   round(rng.random() * 1000, 2), rng.randrange(1, 50))
            if changed and i % 100 == 0:
                row = row[:2] + (row[2] + " (amended)",) + row[3:]
            if changed and i % 1000 == 1:
                continue
            yield row
        if changed:
            for i in range(500):
                yield (f"new-{i:05d}", "new customer", "added later", 1.0, 1)

    return ("CREATE TABLE orders(code TEXT PRIMARY KEY, customer TEXT, note TEXT, total REAL, lines INTEGER)",
            "INSERT INTO orders VALUES(?, ?, ?, ?, ?)", rows)


def rowids():
    def rows(changed):
        rng = random.Random(7)
        rowid = 0
        for i in range(900_000):
            rowid += rng.randrange(1, 4)
            row = [rowid, 1_700_000_000 + i * 3, rng.choice(["open", "close", "move", "scan"]),
                   f"host-{rng.randrange(400):03d}.example", "x" * rng.randrange(10, 120), rng.random() * 100,
                   rng.randrange(16)]
            if changed and any(start <= i < start + 2_000 for start in (100_000, 450_000, 800_000)):
                row[4] += "!"
            if changed and i % 900 == 3:
                continue
            yield row
        if changed:
            for i in range(1_000):
                rowid += 1
                yield [rowid, 0, "late", "host-new", "added", 0.0, 0]

    return ("CREATE TABLE events(at INTEGER, kind TEXT, source TEXT, payload TEXT, amount REAL, flags INTEGER)",
            "INSERT INTO events(rowid, at, kind, source, payload, amount, flags) VALUES(?, ?, ?, ?, ?, ?, ?)", rows)


def main():
    shape, left, right = sys.argv[1], sys.argv[2], sys.argv[3]
    made = {"items": lambda: items(int(sys.argv[4])), "texts": texts, "rowids": rowids}[shape]()
    write_pair(left, right, *made)


if __name__ == "__main__":
    main()
