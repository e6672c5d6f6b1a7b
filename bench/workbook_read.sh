#!/usr/bin/env bash
# Times the workbook readers with hyperfine medians on the inputs of generate_workbook.py:
# - an xlsx pair of 100,000 rows x 10 columns (1,000,010 cells each, 10,000 changed) read on two
#   threads by workbook_read_bench, against `ssconvert` (gnumeric) turning both into CSV
#   (goal at most 0.05x), and its peak memory (goal at most 128 MB);
# - an xls pair of 100,010 cells each, against python3-xlrd opening both (goal at most 0.1x),
#   and its peak memory (goal at most 32 MB);
# - the whole comparison command on the xlsx pair, for the record.
# gnumeric, python3-xlrd and python3-xlwt come from apt (the system python3 sees them).
# QUORVEL_BENCH_RUNS sets the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel workbook_read_bench >/dev/null
bench="$root/build/release/bench/workbook_read_bench"
data="$root/bench/data"
runs="${QUORVEL_BENCH_RUNS:-5}"
/usr/bin/python3 "$root/bench/generate_workbook.py" "$data" 100000
left="$data/workbook-100000-left.xlsx"
right="$data/workbook-100000-right.xlsx"
ls -l "$left" "$right"

peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

hyperfine --warmup 1 --runs "$runs" --export-markdown "$data/workbook_read-xlsx.md" \
  -n quorvel "$bench $left $right" \
  -n ssconvert "ssconvert --export-type=Gnumeric_stf:stf_csv $left $data/left.csv >/dev/null 2>&1; ssconvert --export-type=Gnumeric_stf:stf_csv $right $data/right.csv >/dev/null 2>&1"
echo "peak memory of the xlsx pair (KiB): $(peak "$bench" "$left" "$right")"

xls_left="$data/workbook-10000-left.xls"
xls_right="$data/workbook-10000-right.xls"
if [ -f "$xls_left" ]; then
  hyperfine --warmup 1 --runs "$runs" --export-markdown "$data/workbook_read-xls.md" \
    -n quorvel "$bench $xls_left $xls_right" \
    -n xlrd "/usr/bin/python3 -c 'import sys, xlrd; [xlrd.open_workbook(p) for p in sys.argv[1:]]' $xls_left $xls_right"
  echo "peak memory of the xls pair (KiB): $(peak "$bench" "$xls_left" "$xls_right")"
fi

hyperfine --warmup 1 --runs "$runs" -i -n "quorvel command" "$root/build/release/quorvel $left $right --format json >/dev/null"
