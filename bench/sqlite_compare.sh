#!/usr/bin/env bash
# Times the SQLite comparison against sqldiff (Debian's sqlite3-tools, installed here when
# missing) with hyperfine medians, all output to /dev/null:
# - two databases of ROWS rows (default 1,000,000) x 8 columns with an integer key, 10,000 rows
#   changed: `quorvel --format json` against `sqldiff` (goal at most 0.5x);
# - a second shape: two tables of 900,000 rows with no primary key, so matched by rowid, their
#   rowids with gaps, changed in three clusters, 1,000 rows removed and 1,000 added;
# - a third shape: two databases of 500,000 rows keyed by text (a TEXT PRIMARY KEY), with texts
#   of 20 to 200 bytes, 5,000 rows changed, 500 removed and 500 added: the same two commands;
# - the peak memory of `quorvel --format json` on them, and on two databases of 4,000,000 rows
#   (goal at most 64 MB each; set QUORVEL_BENCH_LARGE=0 to skip the large pair).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v sqldiff >/dev/null; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq sqlite3-tools
fi
"$root/scripts/build" release quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
rows="${QUORVEL_BENCH_ROWS:-1000000}"

# Two databases of N rows with 8 columns; every (N / 10,000)th row differs on the right.
make_pair() {
  local count="$1" left="$2" right="$3"
  [ -f "$right" ] && return
  python3 - "$count" "$left" "$right" <<'PY'
import os, sqlite3, sys
count, left, right = int(sys.argv[1]), sys.argv[2], sys.argv[3]
step = max(count // 10_000, 1)
for path, changed in ((left, False), (right, True)):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, "
               "tag TEXT, note TEXT, score REAL, code BLOB)")
    def rows():
        for i in range(count):
            qty = i % 97 + (1 if changed and i % step == 0 else 0)
            yield (i, f"item {i}", qty, i * 0.25, f"tag{i % 13}", "note " * (i % 4), i / 7, bytes([i % 256]) * 4)
    db.executemany("INSERT INTO items VALUES(?, ?, ?, ?, ?, ?, ?, ?)", rows())
    db.commit()
    db.close()
PY
}

# Two databases of 500,000 rows keyed by text, with longer texts; the right one differs in 6,000 rows.
make_text_pair() {
  local left="$1" right="$2"
  [ -f "$right" ] && return
  python3 - "$left" "$right" <<'PY'
import os, random, sqlite3, sys
left, right = sys.argv[1], sys.argv[2]
words = ["alpha", "beta", "gamma", "delta", "order", "customer", "shipped", "pending", "north", "south"]
def text(rng, low, high):
    out = ""
    while len(out) < low:
        out += rng.choice(words) + " "
    return out[: rng.randrange(low, high)]
for path, changed in ((left, False), (right, True)):
    if os.path.exists(path):
        os.remove(path)
    rng = random.Random(91)
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("CREATE TABLE orders(code TEXT PRIMARY KEY, customer TEXT, note TEXT, total REAL, lines INTEGER)")
    def rows():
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
    db.executemany("INSERT INTO orders VALUES(?, ?, ?, ?, ?)", rows())
    db.commit()
    db.close()
PY
}

# Two tables of 900,000 rows with no primary key (matched by rowid), keyed with gaps, wider texts,
# the right one changed in three clusters of 2,000 rows, with 1,000 rows removed and 1,000 added.
make_rowid_pair() {
  local left="$1" right="$2"
  [ -f "$right" ] && return
  python3 - "$left" "$right" <<'PY'
import os, random, sqlite3, sys
left, right = sys.argv[1], sys.argv[2]
for path, changed in ((left, False), (right, True)):
    if os.path.exists(path):
        os.remove(path)
    rng = random.Random(7)
    db = sqlite3.connect(path)
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("CREATE TABLE events(at INTEGER, kind TEXT, source TEXT, payload TEXT, amount REAL, flags INTEGER)")
    def rows():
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
    db.executemany("INSERT INTO events(rowid, at, kind, source, payload, amount, flags) VALUES(?, ?, ?, ?, ?, ?, ?)", rows())
    db.commit()
    db.close()
PY
}

left="$data/sqlite-$rows-left.db"
right="$data/sqlite-$rows-right.db"
make_pair "$rows" "$left" "$right"
text_left="$data/sqlite-texts-left.db"
text_right="$data/sqlite-texts-right.db"
make_text_pair "$text_left" "$text_right"
rowid_left="$data/sqlite-rowids-left.db"
rowid_right="$data/sqlite-rowids-right.db"
make_rowid_pair "$rowid_left" "$rowid_right"
bin="$root/build/release/quorvel"
runs="${QUORVEL_BENCH_RUNS:-10}"
results="$data/sqlite-compare.json"
hyperfine --warmup 1 --runs "$runs" --export-json "$results" \
  -n quorvel-json "$bin --format json $left $right > /dev/null" \
  -n sqldiff "sqldiff $left $right > /dev/null" \
  -n quorvel-json-rowids "$bin --format json $rowid_left $rowid_right > /dev/null" \
  -n sqldiff-rowids "sqldiff $rowid_left $rowid_right > /dev/null" \
  -n quorvel-json-texts "$bin --format json $text_left $text_right > /dev/null" \
  -n sqldiff-texts "sqldiff $text_left $text_right > /dev/null"
peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }
peak_quorvel="$(peak "$bin" --format json "$left" "$right")"
peak_sqldiff="$(peak sqldiff "$left" "$right")"
peak_large=0
if [ "${QUORVEL_BENCH_LARGE:-1}" != 0 ]; then
  large_left="$data/sqlite-4000000-left.db"
  large_right="$data/sqlite-4000000-right.db"
  make_pair 4000000 "$large_left" "$large_right"
  peak_large="$(peak "$bin" --format json "$large_left" "$large_right")"
fi
python3 - "$results" "$rows" "$peak_quorvel" "$peak_sqldiff" "$peak_large" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
medians = {r["command"]: r["median"] for r in results}
for r in results:
    print(f"{r['command']}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f})")
print(f"quorvel-json / sqldiff: {medians['quorvel-json'] / medians['sqldiff']:.2f} (goal at most 0.5)")
print(f"quorvel-json-rowids / sqldiff-rowids: {medians['quorvel-json-rowids'] / medians['sqldiff-rowids']:.2f}")
print(f"quorvel-json-texts / sqldiff-texts: {medians['quorvel-json-texts'] / medians['sqldiff-texts']:.2f}")
print(f"peak memory on {int(sys.argv[2]):,} rows: quorvel {int(sys.argv[3]) / 1024:.0f} MiB, "
      f"sqldiff {int(sys.argv[4]) / 1024:.0f} MiB (goal at most 64 MB)")
if int(sys.argv[5]):
    print(f"peak memory of quorvel on 4,000,000 rows: {int(sys.argv[5]) / 1024:.0f} MiB (goal at most 64 MB)")
PY
