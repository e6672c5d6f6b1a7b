#!/usr/bin/env bash
# Compares two generated notebooks of 2,000 cells (~6 MB, outputs with PNG payloads, about 100
# cells changed or moved) with `quorvel --format json` against a python3 script that pairs cells
# with difflib.SequenceMatcher on their sources and diffs the changed pairs (nbdime is not
# packaged for Debian). Medians via hyperfine; peak memory of one run of each via /usr/bin/time.
# QUORVEL_BENCH_CELLS scales the notebooks, QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
cells="${QUORVEL_BENCH_CELLS:-2000}"
left="$data/notebook-$cells.ipynb"
right="$data/notebook-$cells-changed.ipynb"
[ -f "$left" ] || python3 "$root/bench/generate_notebook.py" "$left" "$cells"
[ -f "$right" ] || python3 "$root/bench/generate_notebook.py" "$right" "$cells" changed
ls -l "$left" "$right"
bin="$root/build/release/quorvel"
quorvel_run="$bin --format json $left $right"
peer_run="python3 $root/bench/notebook_compare.py $left $right"
for run in "$quorvel_run" "$peer_run"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run:0:60}" bash -c "$run" >/dev/null || true
done
runs="${QUORVEL_BENCH_RUNS:-5}"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/notebook-compare.json" \
  -n quorvel "$quorvel_run" -n difflib-script "$peer_run"
python3 "$root/bench/hyperfine_ratios.py" "$data/notebook-compare.json"
