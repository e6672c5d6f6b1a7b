#!/usr/bin/env python3
"""Writes a YAML document of about MB megabytes: a list of records that merge shared defaults
through anchors and aliases, with 17-digit numbers; with "changed", about 3 records in 1,000 hold
another value. With "theirs", the line next to each changed price (the weight) is changed in the
same records instead: merged with "changed" as ours, the lines conflict and the data does not.
With "plain" after the variant (or alone, "-" for no variant), the records hold their defaults and
owner themselves, without anchors, aliases or merge keys.
Usage: generate_yaml.py PATH MB [changed|theirs|-] [plain]"""
import random
import sys

path, megabytes = sys.argv[1], float(sys.argv[2])
variant = sys.argv[3] if len(sys.argv) > 3 else ""
changed = variant == "changed"
theirs = variant == "theirs"
plain = len(sys.argv) > 4 and sys.argv[4] == "plain"
random.seed(7)
target = int(megabytes * 1024 * 1024)
with open(path, "w") as out:
    if not plain:
        out.write("defaults: &defaults\n  retries: 3\n  timeout: 30\n  region: eu-west-1\n")
        out.write("owner: &owner {team: storage, contact: storage@example.com}\n")
    out.write("items:\n")
    written = 0
    i = 0
    while written < target:
        price = f"{random.randint(10**15, 10**16 - 1) / 10**5:.5f}"  # 17 significant digits
        if changed and i % 331 == 7:
            price = price[:-1] + str((int(price[-1]) + 1) % 10)
        name = f"item-{i:07d}"
        if changed and i % 997 == 3:
            name += "-renamed"
        weight = f"{random.random():.6f}"
        if theirs and i % 331 == 7:
            weight = weight[:-1] + str((int(weight[-1]) + 1) % 10)
        if plain:
            record = (f"  - id: {i}\n    name: {name}\n    retries: 3\n    timeout: 30\n    region: eu-west-1\n"
                      f"    price: {price}\n    weight: {weight}\n    tags: [a{i % 7}, b{i % 11}, c]\n"
                      f"    owner:\n      team: storage\n      contact: storage@example.com\n")
        else:
            record = (f"  - id: {i}\n    name: {name}\n    <<: *defaults\n    price: {price}\n"
                      f"    weight: {weight}\n    tags: [a{i % 7}, b{i % 11}, c]\n    owner: *owner\n")
        out.write(record)
        written += len(record)
        i += 1
