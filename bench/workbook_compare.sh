#!/usr/bin/env bash
# Times the sheet comparison with hyperfine medians, output to /dev/null.
# - Engine alone (always): bench/workbook_compare_bench on two generated sheet texts of 1,000,010
#   cells with 10,000 changed, by content and keyed by id, with its peak memory.
# - Whole command, when the workbook pairs of bench/generate_workbook.py are there (the workbook
#   readers' bench writes them to bench/data): `quorvel --format json` on the xlsx pair against
#   python3-openpyxl reading both read-only and counting differing cells (goal at most 0.05x),
#   against ssconvert to CSV plus `daff` (npm, goal at most 0.1x); `--sheet-key Data=id` against
#   ssconvert plus `daff --id id` (goal at most 0.1x); the xls pair against python3-xlrd comparing
#   both (goal at most 0.25x); peak memory (goals: 256 MB xlsx pair, 48 MB xls pair).
# QUORVEL_BENCH_RUNS sets the runs per command (default 5); runs are pinned to 4 cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${QUORVEL_BENCH_RUNS:-5}"
pin="taskset -c 0-3"
"$root/scripts/build" release workbook_compare_bench quorvel >/dev/null
engine="$root/build/release/bench/workbook_compare_bench"
peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }

echo "== engine alone"
$pin "$engine" 100000 "$runs"
echo "peak memory, engine (both runs): $(peak $pin "$engine" 100000 1) KB"

data="$root/bench/data"
left="$data/workbook-left.xlsx"
right="$data/workbook-right.xlsx"
if [ ! -f "$left" ] || [ ! -f "$right" ]; then
  echo "no workbook pair under $data (bench/generate_workbook.py writes it): whole-command timings skipped"
  exit 0
fi
bin="$root/build/release/quorvel"
echo "== whole command"
echo "peak memory, xlsx pair: $(peak $pin "$bin" --format json "$left" "$right") KB"
commands=(-n quorvel "$pin $bin --format json $left $right > /dev/null"
          -n quorvel-keyed "$pin $bin --sheet-key Data=id --format json $left $right > /dev/null")
if python3 -c 'import openpyxl' 2>/dev/null; then
  commands+=(-n openpyxl "$pin python3 -c 'import openpyxl,sys
a = openpyxl.load_workbook(sys.argv[1], read_only=True).active.iter_rows(values_only=True)
b = openpyxl.load_workbook(sys.argv[2], read_only=True).active.iter_rows(values_only=True)
print(sum(x != y for r, s in zip(a, b) for x, y in zip(r, s)))' $left $right > /dev/null")
fi
npm_daff="$data/npm/node_modules/daff/bin/daff.js"
if command -v ssconvert >/dev/null && [ -f "$npm_daff" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  commands+=(-n ssconvert-daff "$pin sh -c 'ssconvert -S $left $tmp/l.csv && ssconvert -S $right $tmp/r.csv && node $npm_daff diff $tmp/l.csv.0 $tmp/r.csv.0' > /dev/null 2>&1"
             -n ssconvert-daff-id "$pin sh -c 'ssconvert -S $left $tmp/l.csv && ssconvert -S $right $tmp/r.csv && node $npm_daff diff --id id $tmp/l.csv.0 $tmp/r.csv.0' > /dev/null 2>&1")
fi
hyperfine --warmup 1 --runs "$runs" -i "${commands[@]}"
xls_left="$data/workbook-left.xls"
xls_right="$data/workbook-right.xls"
if [ -f "$xls_left" ] && [ -f "$xls_right" ]; then
  echo "peak memory, xls pair: $(peak $pin "$bin" --format json "$xls_left" "$xls_right") KB"
  xls=(-n quorvel-xls "$pin $bin --format json $xls_left $xls_right > /dev/null")
  if python3 -c 'import xlrd' 2>/dev/null; then
    xls+=(-n xlrd "$pin python3 -c 'import xlrd,sys
a, b = (xlrd.open_workbook(p).sheet_by_index(0) for p in sys.argv[1:])
print(sum(a.cell_value(r, c) != b.cell_value(r, c) for r in range(min(a.nrows, b.nrows)) for c in range(min(a.ncols, b.ncols))))' $xls_left $xls_right > /dev/null")
  fi
  hyperfine --warmup 1 --runs "$runs" -i "${xls[@]}"
fi
