"""Writes a raw HTTP response whose body is a generated JSON document of about MB megabytes:
records with numbers, texts and nested lists. With "changed", about 1,000 numbers differ and the
Date header changes. Deterministic."""
import json
import random
import sys

path, mb = sys.argv[1], float(sys.argv[2])
changed = len(sys.argv) > 3 and sys.argv[3] == "changed"
rng = random.Random(11)
records = []
size = 0
i = 0
while size < mb * 1_000_000:
    record = {"id": i, "name": f"item-{i}", "price": round(rng.uniform(1, 1000), 2), "tags": ["a", "b", str(i % 17)],
              "stock": {"count": rng.randrange(1000), "ratio": rng.random()}}
    records.append(record)
    size += 150
    i += 1
step = max(1, len(records) // 1000)
if changed:
    for k in range(0, len(records), step):
        records[k]["stock"]["count"] += 1
body = json.dumps({"items": records, "total": len(records)})
date = "Thu, 17 Dec 2026 10:00:00 GMT" if changed else "Wed, 16 Dec 2026 10:00:00 GMT"
head = f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: {date}\r\nAuthorization: Bearer secret\r\n\r\n"
with open(path, "w") as f:
    f.write(head + body + "\n")
