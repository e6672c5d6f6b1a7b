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

# Writes a pair of SHAPE once (bench/generate_sqlite_pairs.py says what each holds).
make_pair() {
  local shape="$1" left="$2" right="$3"
  shift 3
  [ -f "$right" ] && return
  python3 "$root/bench/generate_sqlite_pairs.py" "$shape" "$left" "$right" "$@"
}

left="$data/sqlite-$rows-left.db"
right="$data/sqlite-$rows-right.db"
make_pair items "$left" "$right" "$rows"
text_left="$data/sqlite-texts-left.db"
text_right="$data/sqlite-texts-right.db"
make_pair texts "$text_left" "$text_right"
rowid_left="$data/sqlite-rowids-left.db"
rowid_right="$data/sqlite-rowids-right.db"
make_pair rowids "$rowid_left" "$rowid_right"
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
  make_pair items "$large_left" "$large_right" 4000000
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
