#!/usr/bin/env bash
# Times the CSV comparison with hyperfine medians, all output to /dev/null, on two files of ROWS
# rows (default 1,000,000) x 8 columns with an id column, 10,000 rows changed on the right:
# - keyed: `quorvel --sheet-key Sheet=id --format json` against `daff diff --id id` (npm, under
#   bench/data/npm) and Python's csv module pairing rows by id (goal at most 0.1x of each);
# - unkeyed: `quorvel --format json` against plain `daff diff` (goal at most 0.1x);
# - the peak memory of the keyed comparison (goal at most 3x the two files).
# QUORVEL_BENCH_RUNS sets the runs per command (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
rows="${QUORVEL_BENCH_ROWS:-1000000}"
runs="${QUORVEL_BENCH_RUNS:-5}"
npm_folder="$data/npm"
if [ ! -f "$npm_folder/node_modules/daff/bin/daff.js" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent daff)
fi

left="$data/csv-$rows-left.csv"
right="$data/csv-$rows-right.csv"
if [ ! -f "$right" ]; then
  python3 - "$rows" "$left" "$right" <<'PY'
import sys
count, left, right = int(sys.argv[1]), sys.argv[2], sys.argv[3]
step = max(count // 10_000, 1)
header = "id,name,qty,price,tag,note,score,city\n"
cities = ["Oslo", "Rome", "Lima", "Kyiv", "Doha", "Riga", "Baku"]
for path, changed in ((left, False), (right, True)):
    with open(path, "w") as out:
        out.write(header)
        for i in range(count):
            qty = i % 97 + (1 if changed and i % step == 0 else 0)
            out.write(f"{i},item {i},{qty},{i * 0.25:.2f},tag{i % 13},note{i % 100},{i / 7:.5f},{cities[i % 7]}\n")
PY
fi
ls -l "$left" "$right"

bin="$root/build/release/quorvel"
daff="node --max-old-space-size=16000 $npm_folder/node_modules/daff/bin/daff.js"
python_keyed="python3 -c 'import csv,sys
def rows(p):
    with open(p, newline=\"\") as f:
        return {r[\"id\"]: r for r in csv.DictReader(f)}
a, b = rows(sys.argv[1]), rows(sys.argv[2])
print(sum(1 for k in a.keys() | b.keys() if a.get(k) != b.get(k)))' $left $right"

peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }
echo "peak memory, quorvel keyed: $(peak "$bin" --sheet-key Sheet=id --format json "$left" "$right") KB"
echo "peak memory, quorvel unkeyed: $(peak "$bin" --format json "$left" "$right") KB"
echo "the two files: $(( ($(stat -c %s "$left") + $(stat -c %s "$right")) / 1024 )) KB"

keyed="$data/csv-keyed.json"
unkeyed="$data/csv-unkeyed.json"
python_results="$data/csv-python.json"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$keyed" \
  -n quorvel-keyed "$bin --sheet-key Sheet=id --format json $left $right > /dev/null" \
  -n daff-id "$daff diff --id id $left $right > /dev/null"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$unkeyed" \
  -n quorvel-unkeyed "$bin --format json $left $right > /dev/null" \
  -n daff "$daff diff $left $right > /dev/null"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$python_results" \
  -n quorvel-keyed "$bin --sheet-key Sheet=id --format json $left $right > /dev/null" \
  -n python-csv-by-id "$python_keyed > /dev/null"
python3 "$root/bench/hyperfine_ratios.py" "$keyed" "$unkeyed" "$python_results"
