#!/usr/bin/env bash
# Times `quorvel A B` on two ~100 MB JSON documents, pinned to the CPUs of QUORVEL_BENCH_CPUS
# (default 0-3), hyperfine medians with their spread, on two shapes:
# - nested (bench/generate_nested_json.py): regions, sites and stations nested six levels deep,
#   with many non-ASCII strings, integers small and large, long floats and booleans;
# - records (bench/generate_json.py): an array of flat records, mostly numbers and ASCII.
# Two rows on each:
# - read: the document against a byte-identical copy of it, against Python's json.load of both
#   (goal at most 0.1x), with the peak memory of one run against the two files' size (goal at
#   most 2.2x);
# - pair: the document against one with about 4,000 values changed, against jsondiffpatch 0.7.7
#   (npm, under bench/data/npm-jsondiffpatch) reading both and writing its delta (goal at most 0.12x).
# QUORVEL_BENCH_RUNS sets the runs per command (default 5), QUORVEL_BENCH_SHAPES the shapes
# (default "nested records"), QUORVEL_BENCH_BINARY the quorvel to time, and QUORVEL_BENCH_BEFORE
# older builds timed in the same runs (before and after side by side with the peers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QUORVEL_BENCH_BINARY:-}"
if [ -z "$bin" ]; then
  "$root/scripts/build" release quorvel >/dev/null
  bin="$root/build/release/quorvel"
fi
data="$root/bench/data"
mkdir -p "$data"
mb="${QUORVEL_BENCH_MB:-100}"
runs="${QUORVEL_BENCH_RUNS:-5}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
shapes="${QUORVEL_BENCH_SHAPES:-nested records}"
before="${QUORVEL_BENCH_BEFORE:-}"
npm_folder="$data/npm-jsondiffpatch"
if [ ! -f "$npm_folder/node_modules/jsondiffpatch/package.json" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent jsondiffpatch@0.7.7)
fi
peak() { { /usr/bin/time -f '%M' taskset -c "$cpus" "$@" >/dev/null; } 2>&1 | tail -1; }
ratios() { python3 "$root/bench/hyperfine_ratios.py" "$1"; }

for shape in $shapes; do
  case "$shape" in
    nested) generator="$root/bench/generate_nested_json.py" ;;
    records) generator="$root/bench/generate_json.py" ;;
    *) echo "json_read_pair.sh: no shape $shape" >&2; exit 2 ;;
  esac
  left="$data/$shape-$mb.json"
  copy="$data/$shape-$mb-copy.json"
  right="$data/$shape-$mb-changed.json"
  [ -f "$left" ] || python3 "$generator" "$left" "$mb"
  [ -f "$right" ] || python3 "$generator" "$right" "$mb" changed
  [ -f "$copy" ] || cp "$left" "$copy"
  ls -l "$left" "$copy" "$right"
  echo "load: $(uptime)"
  both_kb=$(( ($(stat -c %s "$left") + $(stat -c %s "$copy")) / 1024 ))
  for build in "$bin" $before; do
    kb=$(peak "$build" "$left" "$copy")
    echo "peak memory, $shape read, $build: $kb KB = $(python3 -c "print(f'{$kb / $both_kb:.2f}')")x both files ($both_kb KB)"
    kb=$(peak "$build" "$left" "$right")
    echo "peak memory, $shape pair, $build: $kb KB"
  done
  python_run="python3 -c 'import json,sys; [json.load(open(p, encoding=\"utf-8\")) for p in sys.argv[1:]]' $left $copy"
  node_run="node --max-old-space-size=16000 $root/bench/jsondiffpatch_compare.mjs $npm_folder $left $right $data/jsondiffpatch-$shape.out"
  read_commands=(-n quorvel "taskset -c $cpus $bin $left $copy")
  pair_commands=(-n quorvel "taskset -c $cpus $bin $left $right")
  for build in $before; do
    read_commands+=(-n "$build" "taskset -c $cpus $build $left $copy")
    pair_commands+=(-n "$build" "taskset -c $cpus $build $left $right")
  done
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/json-read-$shape.json" \
    "${read_commands[@]}" -n python-json-load "taskset -c $cpus $python_run" >/dev/null
  echo "== $shape read"
  ratios "$data/json-read-$shape.json"
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/json-pair-$shape.json" \
    "${pair_commands[@]}" -n jsondiffpatch "taskset -c $cpus $node_run" >/dev/null
  echo "== $shape pair"
  ratios "$data/json-pair-$shape.json"
done
