#!/usr/bin/env python3
"""Writes a deterministic, deeply nested JSON document of about the given size (default 100 MB).

Regions hold sites, sites hold stations, and each station holds names and notes in many scripts
(Latin with accents, Greek, Cyrillic, CJK, emoji), integers small and large, floats written with
up to seventeen digits, booleans and nulls, and small objects and arrays within. Member names
repeat from station to station, some of them non-ASCII.

With a third argument "changed", one value in every 48th station is changed (about 4,000 values
in 100 MB: numbers, booleans and strings in turn), and everything else is written exactly as
without it."""
import json
import random
import sys

WORDS = [
    "café", "naïve", "Zürich", "São Paulo", "Ærø", "Łódź", "Ελλάδα", "λόγος", "Москва", "данные",
    "東京", "数据", "북쪽", "مرحبا", "שלום", "हिन्दी", "ภาษาไทย", "🚀", "🌍 world", "emoji 😀",
    "north", "station", "river", "delta", "quartz", "ember", "kilo", "vento", "mañana", "façade",
]
KINDS = ["gauge", "pump", "valve", "meter", "relay", "sensor"]


def phrase(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def long_float(rng):
    return rng.uniform(-1e6, 1e6) if rng.random() < 0.5 else rng.random() * 10 ** rng.randrange(-8, 8)


def station(rng, index):
    return {
        "id": index,
        "名前": phrase(rng, 2),
        "kind": rng.choice(KINDS),
        "active": rng.random() < 0.5,
        "serial": rng.randrange(2**63),
        "level": rng.randrange(-1000, 1000),
        "ratio": long_float(rng),
        "note": None if rng.random() < 0.2 else phrase(rng, rng.randrange(3, 12)),
        "location": {
            "lat": rng.uniform(-90, 90),
            "lon": rng.uniform(-180, 180),
            "höhe": rng.randrange(0, 4000),
            "city": rng.choice(WORDS),
        },
        "readings": {
            "t%d" % k: {"value": long_float(rng), "ok": rng.random() < 0.9, "count": rng.randrange(10**6)}
            for k in range(rng.randrange(1, 4))
        },
        "labels": [rng.choice(WORDS) for _ in range(rng.randrange(4))],
    }


def change(record, turn):
    """One value changed, of a kind that goes round with `turn`."""
    kind = turn % 4
    if kind == 0:
        record["level"] += 1
    elif kind == 1:
        record["active"] = not record["active"]
    elif kind == 2:
        record["location"]["city"] = record["location"]["city"] + " ∆"
    else:
        record["readings"]["t0"]["value"] = record["readings"]["t0"]["value"] * 1.5 + 1


def main():
    path = sys.argv[1]
    target = int(float(sys.argv[2]) * 1_000_000) if len(sys.argv) > 2 else 100_000_000
    changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
    rng = random.Random(20261219)
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"format": "stations", "version": 3, "regions": {\n')
        written, index, region = 0, 0, 0
        while written < target:
            sites = {}
            for s in range(rng.randrange(5, 15)):
                stations = {}
                for _ in range(rng.randrange(10, 30)):
                    record = station(rng, index)
                    if changed and index % 48 == 24:
                        change(record, index // 48)
                    stations["station-%d" % index] = record
                    index += 1
                sites["site-%d" % s] = {"name": phrase(rng, 1), "open": rng.random() < 0.8, "stations": stations}
            text = ("" if region == 0 else ",\n") + '"region-%d": ' % region + json.dumps(
                {"name": phrase(rng, 2), "sites": sites}, ensure_ascii=False)
            out.write(text)
            written += len(text.encode("utf-8"))
            region += 1
        out.write("\n}}\n")


if __name__ == "__main__":
    main()
