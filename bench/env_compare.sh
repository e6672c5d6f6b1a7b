#!/usr/bin/env bash
# Environment files: a pair of generated files of N variables (500,000 by default; a thousand
# values changed, a few added and removed) compared with `quorvel --format json` beside `diff`
# of the same files, at N and N/4 to show the time growing with the input. Medians via
# hyperfine. QUORVEL_BENCH_VARIABLES sets N, QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
n="${QUORVEL_BENCH_VARIABLES:-500000}"
bin="$root/build/release/quorvel"
runs="${QUORVEL_BENCH_RUNS:-5}"
results=()
for count in $((n / 4)) "$n"; do
  left="$data/vars-$count.env"
  right="$data/vars-$count-changed.env"
  if [ ! -f "$right" ]; then
    python3 - "$left" "$right" "$count" <<'PY'
import random, sys
left, right, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(29)
lines = [f"VAR_{i:07d}={rng.randrange(10**12):x}" for i in range(count)]
changed = list(lines)
for i in range(0, count, max(1, count // 1000)):
    changed[i] = changed[i] + "x"
changed = changed[5:] + ["export NEW_ONE='added value'", 'NEW_TWO="quoted # not a comment"']
open(left, "w").write("# generated\n" + "\n".join(lines) + "\n")
open(right, "w").write("# generated\n" + "\n".join(changed) + "\n")
PY
  fi
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/env-$count.json" \
    -n "quorvel-$count" "$bin --format json $left $right" -n "diff-$count" "diff $left $right"
  results+=("$data/env-$count.json")
done
python3 "$root/bench/hyperfine_ratios.py" "${results[@]}"
