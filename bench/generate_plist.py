#!/usr/bin/env python3
"""Writes a generated property list of about MB megabytes (XML, or binary with "binary"):
records of strings, integers, reals, dates and data; "changed" alters a few thousand values
at fixed places. Usage: generate_plist.py PATH MB [xml|binary] [changed]"""
import datetime
import plistlib
import random
import sys

path, mb = sys.argv[1], float(sys.argv[2])
binary = "binary" in sys.argv[3:]
changed = "changed" in sys.argv[3:]
rng = random.Random(29)
# Bytes per record in each form, measured once, so the file lands near the asked size.
per_record = 120 if binary else 520
count = int(mb * 1_000_000 / per_record)
base = datetime.datetime(2020, 1, 1)
records = []
for i in range(count):
    record = {
        "id": i,
        "name": f"item-{i}-{rng.randrange(10**6)}",
        "price": rng.randrange(100000) / 100,
        "whole": float(rng.randrange(1000)),
        "created": base + datetime.timedelta(seconds=rng.randrange(10**8)),
        "blob": rng.randbytes(rng.randrange(4, 24)),
        "tags": [f"t{rng.randrange(50)}" for _ in range(3)],
        "enabled": rng.random() < 0.5,
    }
    if changed and i % (count // 3000 or 1) == 0:
        record["price"] += 1
    records.append(record)
with open(path, "wb") as out:
    plistlib.dump({"records": records}, out, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML, sort_keys=False)
