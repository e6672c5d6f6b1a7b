#!/usr/bin/env bash
# Times the line alignment (reading, splitting, interning and aligning two texts) against GNU
# diff on the same files, with hyperfine medians:
# - two texts of 1,000,000 lines (about 47 MB each) with 11,000 lines changed and 1,000 removed;
# - two texts of 200,000 lines that differ on every line (the step budget runs out).
# GNU diff also formats its output, which goes to /dev/null.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release line_alignment >/dev/null
data="$root/bench/data"
mkdir -p "$data"
[ -f "$data/lines-left.txt" ] || python3 "$root/bench/generate_line_texts.py" "$data/lines-left.txt" "$data/lines-right.txt" 1000000 11000 1000
[ -f "$data/everywhere-left.txt" ] || python3 "$root/bench/generate_line_texts.py" "$data/everywhere-left.txt" "$data/everywhere-right.txt" 200000 --everywhere
bin="$root/build/release/bench/line_alignment"
runs="${QUORVEL_BENCH_RUNS:-10}"
for pair in lines everywhere; do
  left="$data/$pair-left.txt"
  right="$data/$pair-right.txt"
  "$bin" "$left" "$right" --times
  hyperfine --warmup 2 --runs "$runs" --export-json "$data/$pair-results.json" \
    -n quorvel-align "$bin $left $right" \
    -n gnu-diff "sh -c 'diff $left $right > /dev/null; true'"
  python3 - "$data/$pair-results.json" "$pair" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = results["quorvel-align"]["median"], results["gnu-diff"]["median"]
print(f"{sys.argv[2]}: quorvel {ours:.3f} s, GNU diff {peer:.3f} s (medians), ratio {ours / peer:.2f}")
PY
done
