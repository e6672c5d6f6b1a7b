#!/usr/bin/env bash
# How close a folder comparison stands to the system calls it cannot do without. On the tree of
# bench/folder_compare.sh (FILES files, default 100,000, in FILES/10 folders, 1% changed), times
#   quorvel L R --format json
#   folder_calls: the calls alone (bench/standalone/folder_calls.cpp): each side's folders listed
#     on 4 threads with every entry's status read by name, then every pair of equal-sized files
#     opened, its status read, read, its status read again and closed, on twice as many threads
#     as cores with at most 4 open calls at once, as the comparison's pools are sized
#   folder_calls --bare: the same without the two status reads of each open file
#   diff -rq L R
# and prints each median's ratio to diff -rq's. Pinned with taskset to QUORVEL_BENCH_CPUS (default
# 0-3); QUORVEL_BENCH_CPUS=none runs on every core. QUORVEL_BENCH_SHAPE=nested takes the second
# shape of bench/generate_folder_pair.py instead (files of up to 12 KiB, folders three deep, 2%
# overwritten in place). Inputs are made under bench/data/ once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-100000}"
runs="${QUORVEL_BENCH_RUNS:-10}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-3}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data"
mkdir -p "$data"
calls="$data/folder_calls"
g++ -O2 -std=c++20 -pthread -I"$root/src" "$root/bench/standalone/folder_calls.cpp" "$root/src/base/threads/semaphore.cpp" -o "$calls"
shape="${QUORVEL_BENCH_SHAPE:-small}"
python3 "$root/bench/generate_folder_pair.py" "$data" "$files" "$shape"
stem="$data/folder-compare-$files"
[ "$shape" = small ] || stem="$stem-$shape"
left="$stem-left"
right="$stem-right"
pin=()
[ "$cpus" = none ] || pin=(taskset -c "$cpus")
comparers=$((2 * $("${pin[@]}" nproc)))
"${pin[@]}" hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$data/folder-floor-$shape.json" \
  -n quorvel-json "$bin $left $right --format json" \
  -n folder-calls "$calls 4 $comparers 4 $left $right" \
  -n folder-calls-bare "$calls --bare 4 $comparers 4 $left $right" \
  -n diff-rq "diff -rq $left $right" >/dev/null
python3 - "$data/folder-floor-$shape.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
peer = results["diff-rq"]["median"]
for name, r in results.items():
    print(f"{name}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f}); "
          f"{r['median'] / peer:.3f} of diff -rq")
PY
