#!/usr/bin/env bash
# Times the workbook comparison command against an openpyxl read-only comparison cell by cell (goal
# at most 0.04x, peak at most 192 MB), on the pairs of bench/generate_workbook_pairs.py, each of
# 1,000,000 cells a side with 1,000 changed:
# - "tall": 100,000 rows x 10 columns written by openpyxl in write-only mode (inline strings);
# - "wide": 2,000 rows x 500 columns with a shared string table of mostly distinct strings.
# Runs are pinned to the cores of QUORVEL_BENCH_CPUS (default 0-3); hyperfine gives medians with min-max, then the ratio to the peer,
# and /usr/bin/time the peak memory. python3-openpyxl comes from apt, installed here when missing.
# QUORVEL_BENCH_BINARY another quorvel to time beside this build (say, an older one, for before
# and after); QUORVEL_BENCH_RUNS the runs per command (default 3); QUORVEL_BENCH_SHAPES the shapes
# (default "tall wide"). The inputs stay in bench/data (about 21 MB); delete them when done.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${QUORVEL_BENCH_RUNS:-3}"
shapes="${QUORVEL_BENCH_SHAPES:-tall wide}"
pin="taskset -c ${QUORVEL_BENCH_CPUS:-0-3}"
data="$root/bench/data"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -qq python3-openpyxl >/dev/null
fi
"$root/scripts/build" release quorvel >/dev/null
bin="$root/build/release/quorvel"
other="${QUORVEL_BENCH_BINARY:-}"
/usr/bin/python3 "$root/bench/generate_workbook_pairs.py" "$data"
peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }
peer='import openpyxl, sys
a = openpyxl.load_workbook(sys.argv[1], read_only=True).active.iter_rows(values_only=True)
b = openpyxl.load_workbook(sys.argv[2], read_only=True).active.iter_rows(values_only=True)
print(sum(x != y for r, s in zip(a, b) for x, y in zip(r, s)))'
echo "load average: $(uptime | sed 's/.*load average: //')"
for shape in $shapes; do
  left="$data/workbook-pair-$shape-left.xlsx"
  right="$data/workbook-pair-$shape-right.xlsx"
  echo "== $shape ($(du -k "$left" | cut -f1) KB a side)"
  echo "peak memory, quorvel: $(peak $pin "$bin" --format json "$left" "$right") KB"
  commands=(-n quorvel "$pin $bin --format json $left $right")
  if [ -n "$other" ]; then
    echo "peak memory, $other: $(peak $pin "$other" --format json "$left" "$right") KB"
    commands+=(-n "quorvel ($other)" "$pin $other --format json $left $right")
  fi
  commands+=(-n openpyxl "$pin /usr/bin/python3 -c '$peer' $left $right")
  hyperfine --warmup 1 --runs "$runs" -i --output=null --export-json "$data/workbook_pairs-$shape.json" "${commands[@]}"
  python3 "$root/bench/hyperfine_ratios.py" "$data/workbook_pairs-$shape.json"
  echo "load average: $(uptime | sed 's/.*load average: //')"
done
