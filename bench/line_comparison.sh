#!/usr/bin/env bash
# Times the whole line comparison (reading both files, preparing, aligning and reporting every
# difference with its pairing, previews and inline spans) with the default options against GNU
# diff on the same files: the two texts of 1,000,000 lines (about 47 MB each, 11,000 lines changed
# and 1,000 removed) of the alignment benchmark. Hyperfine medians side by side, then the peak
# memory (maximum resident set size) of one run of each. GNU diff also formats its output, which
# goes to /dev/null.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release line_comparison >/dev/null
data="$root/bench/data"
mkdir -p "$data"
left="$data/lines-left.txt"
right="$data/lines-right.txt"
[ -f "$left" ] && [ -f "$right" ] ||
  python3 "$root/bench/generate_line_texts.py" "$left" "$right" 1000000 11000 1000
bin="$root/build/release/bench/line_comparison"
runs="${QUORVEL_BENCH_RUNS:-10}"
"$bin" "$left" "$right" --times
hyperfine --warmup 2 --runs "$runs" --export-json "$data/line-comparison-results.json" \
  -n quorvel-compare "$bin $left $right" \
  -n gnu-diff "sh -c 'diff $left $right > /dev/null; true'"
python3 - "$data/line-comparison-results.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = results["quorvel-compare"]["median"], results["gnu-diff"]["median"]
print(f"quorvel {ours:.3f} s, GNU diff {peer:.3f} s (medians), ratio {ours / peer:.2f}")
PY
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "peak memory: quorvel $(peak "$bin" "$left" "$right") KiB, GNU diff $(peak diff "$left" "$right") KiB"
