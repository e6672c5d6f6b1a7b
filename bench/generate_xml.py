"""Writes an XML catalogue of N records, each keyed by an `id` attribute with four child
elements (425,001 elements for 85,000 records, about 22 MB). With `changed`, the same records
with about 300 elements changed: every 300th record's price text, every 1,000th record's status
attribute, and a few records removed, added and moved.

usage: generate_xml.py OUT RECORDS [changed]"""
import random
import sys

out, records = sys.argv[1], int(sys.argv[2])
changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
rng = random.Random(7)
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]


def record(i, price_shift=0, status="active"):
    name = " ".join(rng.choice(words) for _ in range(5))
    note = " ".join(rng.choice(words) for _ in range(10))
    return (
        f'  <record id="r{i:06d}" status="{status}" kind="k{i % 17}">\n'
        f"    <name>{name}</name>\n"
        f"    <price currency=\"EUR\">{(i * 37) % 10000 + price_shift}.{i % 100:02d}</price>\n"
        f"    <tags>t{i % 5} t{i % 11} t{i % 13}</tags>\n"
        f"    <note>{note} &amp; more</note>\n"
        f"  </record>\n"
    )


rows = []
for i in range(records):
    rng.seed(i)
    shift = 1 if changed and i % 300 == 150 else 0
    status = "retired" if changed and i % 1000 == 500 else "active"
    rows.append(record(i, shift, status))
if changed:
    # A few removed, added and moved records.
    for i in (records // 85, records // 4, records // 2):
        rows[i] = ""
    rng.seed(records)
    rows.append(record(records))
    rows.insert(10, rows.pop(records * 2 // 3))
with open(out, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<catalog xmlns:x="urn:example:extra">\n')
    f.writelines(rows)
    f.write("</catalog>\n")
