#!/usr/bin/env bash
# Peak memory of the line comparison per line: two texts of LINES empty lines (default 5,000,000;
# the right one has one more), compared plainly and with -u, peak from /usr/bin/time, in bytes
# per line of one text (goal at most 48). Set QUORVEL_BENCH_HUGE=1 to also compare two texts of
# 50,000,000 short lines (goal: under 4 GB).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
lines="${QUORVEL_BENCH_LINES:-5000000}"
bin="$root/build/release/quorvel"
left="$data/empty-lines-$lines-left.txt"
right="$data/empty-lines-$lines-right.txt"
[ -f "$right" ] || python3 - "$lines" "$left" "$right" <<'PY'
import sys
n, left, right = int(sys.argv[1]), sys.argv[2], sys.argv[3]
open(left, "w").write("\n" * n)
open(right, "w").write("\n" * (n + 1))
PY
peak_kib() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }
report() {
  local label="$1" kib="$2" count="$3"
  python3 -c "import sys; k, n = int(sys.argv[2]), int(sys.argv[3]); print(f'{sys.argv[1]}: peak {k / 1024:.0f} MiB, {k * 1024 / n:.1f} bytes per line')" "$label" "$kib" "$count"
}
report "plain, $lines lines" "$(peak_kib "$bin" "$left" "$right")" "$lines"
report "-u, $lines lines" "$(peak_kib "$bin" -u "$left" "$right")" "$lines"
if [ "${QUORVEL_BENCH_HUGE:-0}" = 1 ]; then
  huge_left="$data/short-lines-50000000-left.txt"
  huge_right="$data/short-lines-50000000-right.txt"
  [ -f "$huge_right" ] || python3 - "$huge_left" "$huge_right" <<'PY'
import sys
open(sys.argv[1], "w").write("x\n" * 50_000_000)
open(sys.argv[2], "w").write("x\n" * 50_000_000 + "y\n")
PY
  report "plain, 50,000,000 lines" "$(peak_kib "$bin" "$huge_left" "$huge_right")" 50000000
fi
