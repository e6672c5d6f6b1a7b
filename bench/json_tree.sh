#!/usr/bin/env bash
# The data tree at full size: two ~100 MB JSON arrays of 400,000 small keyed objects, the second
# with 4,000 numbers changed (bench/generate_tree_json.py).
# - the whole command `quorvel a.json b.json --format json` against jsondiffpatch (npm, installed
#   under bench/data/npm) matching items by "id", and against Python reading both files and
#   comparing them with ==;
# - reading one file into the tree (bench/json_roundtrip FILE read: the file read through a small
#   window, its text never held whole) against Python's json.load;
# - the peak memory of each, against the files' size.
# QUORVEL_BENCH_ITEMS scales the files down on a busy machine; QUORVEL_BENCH_RUNS sets the runs;
# QUORVEL_BENCH_BIN_DIR measures the programs of another build (a folder holding quorvel and
# json_roundtrip) instead of building and measuring this one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin_dir="${QUORVEL_BENCH_BIN_DIR:-}"
if [ -z "$bin_dir" ]; then
  "$root/scripts/build" release -j3 quorvel json_roundtrip >/dev/null
fi
data="$root/bench/data"
mkdir -p "$data"
items="${QUORVEL_BENCH_ITEMS:-400000}"
left="$data/tree-$items-a.json"
right="$data/tree-$items-b.json"
[ -f "$right" ] || python3 "$root/bench/generate_tree_json.py" "$left" "$right" "$items"
npm_folder="$data/npm"
if [ ! -d "$npm_folder/node_modules/jsondiffpatch" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent jsondiffpatch)
fi
py=/usr/bin/python3
bin="${bin_dir:-$root/build/release}/quorvel"
reader="${bin_dir:-$root/build/release/bench}/json_roundtrip"
quorvel_run="$bin $left $right --format json > $data/tree-quorvel.out; test \$? -le 1"
node_run="node --max-old-space-size=16000 $root/bench/jsondiffpatch_keyed.mjs $npm_folder $left $right $data/tree-jsondiffpatch.out"
python_run="$py -c 'import json,sys; a=json.load(open(sys.argv[1])); b=json.load(open(sys.argv[2])); print(a == b)' $left $right"
read_run="$reader $left read 2>/dev/null"
load_run="$py -c 'import json,sys; json.load(open(sys.argv[1]))' $left"
sizes="$(stat -c %s "$left" "$right" | paste -sd' ')"
echo "files: $sizes bytes ($items items)"
for pair in "quorvel|$quorvel_run" "jsondiffpatch|$node_run" "python-equality|$python_run" \
            "quorvel-read|$read_run" "python-json-load|$load_run"; do
  name="${pair%%|*}"
  run="${pair#*|}"
  /usr/bin/time -f '%M' -o "$data/tree-peak.txt" bash -c "$run" >/dev/null 2>&1
  kib="$(tail -1 "$data/tree-peak.txt")"
  $py - "$name" "$kib" $sizes <<'PY'
import sys
name, kib, a, b = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
both = a + b if not name.endswith(("read", "load")) else a
print(f"peak {name}: {kib / 1024:.0f} MiB, {kib * 1024 / both:.2f}x the file{'s' if both != a else ''}")
PY
done
runs="${QUORVEL_BENCH_RUNS:-5}"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/tree-compare.json" \
  -n quorvel "$quorvel_run" -n jsondiffpatch "$node_run" -n python-equality "$python_run"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/tree-read.json" \
  -n quorvel-read "$read_run" -n python-json-load "$load_run"
$py "$root/bench/hyperfine_ratios.py" "$data/tree-compare.json" "$data/tree-read.json"
