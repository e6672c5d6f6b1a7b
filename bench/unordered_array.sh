#!/usr/bin/env bash
# Times `--unordered-array '$'` on two JSON arrays of ITEMS shuffled integers (default 1,000,000)
# with one item changed, with hyperfine, and its peak memory with /usr/bin/time (goal: at most
# 2 s). The same pair compared in order is timed beside it for scale.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
items="${QUORVEL_BENCH_ITEMS:-1000000}"
left="$data/unordered-$items-left.json"
right="$data/unordered-$items-right.json"
[ -f "$right" ] || python3 - "$items" "$left" "$right" <<'PY'
import json, random, sys
n, left, right = int(sys.argv[1]), sys.argv[2], sys.argv[3]
random.seed(1)
a = list(range(n)); random.shuffle(a)
b = list(a); random.shuffle(b); b[5] = -1
json.dump(a, open(left, "w")); json.dump(b, open(right, "w"))
PY
bin="$root/build/release/quorvel"
results="$data/unordered-array.json"
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" --export-json "$results" \
  -n unordered "$bin --unordered-array '\$' $left $right > /dev/null" \
  -n in-order "$bin --mode json $left $right > /dev/null"
python3 "$root/bench/hyperfine_ratios.py" "$results"
{ /usr/bin/time -f 'peak memory of the unordered comparison: %M KiB' "$bin" --unordered-array '$' "$left" "$right" >/dev/null; } 2>&1 | tail -1
