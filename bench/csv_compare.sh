#!/usr/bin/env bash
# Times the CSV comparison with hyperfine medians, all output to /dev/null, pinned to the CPUs of
# QUORVEL_BENCH_CPUS (default 0-3), on two shapes (bench/generate_csv_pairs.py writes them):
# - narrow: two files of ROWS rows (default 1,000,000) x 8 columns with an id column, 10,000 rows
#   changed on the right, in the same order;
# - wide: ROWS / 3 rows x 24 columns with a key column, quoted texts holding commas, line breaks
#   and doubled quotes, CRLF line ends; the right side reordered by moved and shuffled blocks of
#   rows, 1% of the rows changed, 0.2% removed and as many added.
# On each: `quorvel --sheet-key Sheet=id --format json` against `daff diff --id id` (npm, under
# bench/data/npm; goal at most 0.07x) and, on the narrow shape, Python's csv module pairing rows by
# id; `quorvel --format json` against plain `daff diff` (on the narrow shape: on the wide one daff
# takes minutes a run); and the peak memory of both comparisons against the size of one file (goal
# at most 3x). QUORVEL_BENCH_RUNS sets the runs per command
# (default 5), QUORVEL_BENCH_SHAPES the shapes (default "narrow wide"), QUORVEL_BENCH_BINARY another
# quorvel to time, and QUORVEL_BENCH_BEFORE an older build timed in the same runs (before and after
# side by side with the peers).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QUORVEL_BENCH_BINARY:-}"
if [ -z "$bin" ]; then
  "$root/scripts/build" release quorvel >/dev/null
  bin="$root/build/release/quorvel"
fi
data="$root/bench/data"
mkdir -p "$data"
rows="${QUORVEL_BENCH_ROWS:-1000000}"
runs="${QUORVEL_BENCH_RUNS:-5}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
shapes="${QUORVEL_BENCH_SHAPES:-narrow wide}"
before="${QUORVEL_BENCH_BEFORE:-}"
npm_folder="$data/npm"
if [ ! -f "$npm_folder/node_modules/daff/bin/daff.js" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent daff)
fi
daff="node --max-old-space-size=16000 $npm_folder/node_modules/daff/bin/daff.js"
pinned() { taskset -c "$cpus" "$@"; }
peak() { { /usr/bin/time -f '%M' taskset -c "$cpus" "$@" >/dev/null; } 2>&1 | tail -1; }

for shape in $shapes; do
  case "$shape" in
    narrow) count="$rows"; key=id; left="$data/csv-$rows-left.csv"; right="$data/csv-$rows-right.csv" ;;
    wide) count=$((rows / 3)); key=key; left="$data/csv-wide-$count-left.csv"; right="$data/csv-wide-$count-right.csv" ;;
    *) echo "csv_compare.sh: no shape $shape" >&2; exit 2 ;;
  esac
  [ -f "$right" ] || python3 "$root/bench/generate_csv_pairs.py" "$shape" "$count" "$left" "$right"
  ls -l "$left" "$right"
  echo "load: $(uptime)"
  one_file=$(( $(stat -c %s "$left") / 1024 ))
  for build in "$bin" $before; do
    for mode in keyed unkeyed; do
      args="--format json"
      [ "$mode" = keyed ] && args="--sheet-key Sheet=$key --format json"
      # shellcheck disable=SC2086
      kb=$(peak "$build" $args "$left" "$right")
      echo "peak memory, $shape, $build $mode: $kb KB = $(python3 -c "print(f'{$kb / $one_file:.2f}')")x one file ($one_file KB)"
    done
  done
  keyed="$data/csv-$shape-keyed.json"
  unkeyed="$data/csv-$shape-unkeyed.json"
  keyed_before=()
  unkeyed_before=()
  if [ -n "$before" ]; then
    keyed_before=(-n before-keyed "$before --sheet-key Sheet=$key --format json $left $right")
    unkeyed_before=(-n before-unkeyed "$before --format json $left $right")
  fi
  pinned hyperfine -N --warmup 1 --runs "$runs" -i --export-json "$keyed" \
    -n quorvel-keyed "$bin --sheet-key Sheet=$key --format json $left $right" \
    -n daff-id "$daff diff --id $key $left $right" "${keyed_before[@]}" >/dev/null
  # Plain daff takes minutes a run on the wide shape: there the unkeyed comparison is timed
  # against the older build only.
  unkeyed_peer=(-n daff "$daff diff $left $right")
  [ "$shape" = wide ] && unkeyed_peer=()
  if [ "$shape" = narrow ] || [ -n "$before" ]; then
    pinned hyperfine -N --warmup 1 --runs "$runs" -i --export-json "$unkeyed" \
      -n quorvel-unkeyed "$bin --format json $left $right" \
      "${unkeyed_peer[@]}" "${unkeyed_before[@]}" >/dev/null
  else
    unkeyed=""
  fi
  results=("$keyed" $unkeyed)
  if [ "$shape" = narrow ]; then
    python_results="$data/csv-$shape-python.json"
    python_keyed="python3 -c 'import csv,sys
def rows(p):
    with open(p, newline=\"\") as f:
        return {r[\"$key\"]: r for r in csv.DictReader(f)}
a, b = rows(sys.argv[1]), rows(sys.argv[2])
print(sum(1 for k in a.keys() | b.keys() if a.get(k) != b.get(k)))' $left $right"
    pinned hyperfine --warmup 1 --runs "$runs" -i --export-json "$python_results" \
      -n quorvel-keyed "$bin --sheet-key Sheet=$key --format json $left $right > /dev/null" \
      -n python-csv-by-id "$python_keyed > /dev/null" >/dev/null
    results+=("$python_results")
  fi
  echo "shape $shape:"
  python3 "$root/bench/hyperfine_ratios.py" "${results[@]}"
  echo "load: $(uptime)"
done
