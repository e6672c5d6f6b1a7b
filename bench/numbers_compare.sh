#!/usr/bin/env bash
# Times Numbers documents with hyperfine medians on the inputs of generate_numbers.py:
# - the workbook benchmark's 1,000,010-cell pair as Numbers documents, `--format json`, against
#   the same pair as xlsx workbooks (goal at most 1.5x), and both peak memories (goal at most 1.5x);
# - the older-record variant (400 tables of 250 x 10) against `numbers2csv` (libetonyek-tools,
#   apt) converting both files plus `diff` (goal at most 0.5x), when numbers2csv is installed.
# QUORVEL_BENCH_RUNS sets the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
quorvel="$root/build/release/quorvel"
data="$root/bench/data"
runs="${QUORVEL_BENCH_RUNS:-5}"
/usr/bin/python3 "$root/bench/generate_workbook.py" "$data" 100000
/usr/bin/python3 "$root/bench/generate_numbers.py" "$data" 100000
left="$data/numbers-100000-left.numbers"
right="$data/numbers-100000-right.numbers"
xlsx_left="$data/workbook-100000-left.xlsx"
xlsx_right="$data/workbook-100000-right.xlsx"
ls -l "$left" "$right" "$xlsx_left" "$xlsx_right"

peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }

hyperfine --warmup 1 --runs "$runs" -i --export-markdown "$data/numbers_compare.md" \
  -n numbers "$quorvel $left $right --format json >/dev/null" \
  -n xlsx "$quorvel $xlsx_left $xlsx_right --format json >/dev/null"
echo "peak memory of the Numbers pair (KiB): $(peak "$quorvel" "$left" "$right" --format json)"
echo "peak memory of the xlsx pair (KiB): $(peak "$quorvel" "$xlsx_left" "$xlsx_right" --format json)"

older_left="$data/numbers-older-left.numbers"
older_right="$data/numbers-older-right.numbers"
if command -v numbers2csv >/dev/null; then
  hyperfine --warmup 1 --runs "$runs" -i --export-markdown "$data/numbers_compare-older.md" \
    -n quorvel "$quorvel $older_left $older_right --format json >/dev/null" \
    -n numbers2csv "numbers2csv $older_left > $data/older-left.csv; numbers2csv $older_right > $data/older-right.csv; diff $data/older-left.csv $data/older-right.csv >/dev/null || true"
else
  hyperfine --warmup 1 --runs "$runs" -i -n "quorvel older" "$quorvel $older_left $older_right --format json >/dev/null"
  echo "numbers2csv (libetonyek-tools) is not installed: the peer was not timed"
fi
