#!/usr/bin/env bash
# Times the tracked-changes Word report against the same comparison without a report.
#  1. Two texts of 100,000 lines, 2 % of the lines with a word replaced. Goal: the report run at
#     most 1.5 times the plain run, peak memory at most 3 times the two texts.
#  2. Not tuned on: the long-line pair of bench/generate_report_texts.py (20,000 lines of 30 to 60
#     words, every third line changed).
# Medians and ratios via hyperfine; the peak memory of one run via /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${QUORVEL_BENCH_RUNS:-10}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-2}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data/word-report"
mkdir -p "$data"

if [ ! -f "$data/lines-right.txt" ]; then
  python3 - "$data" <<'PY'
import random, sys
from pathlib import Path
rng = random.Random(79)
words = ["report", "value", "table", "folder", "change", "number", "system", "line", "text", "file",
         "order", "result", "option", "window", "record", "column", "budget", "source", "target", "page"]
left = [f"{i:06d} " + " ".join(rng.choice(words) for _ in range(7)) for i in range(100_000)]
right = list(left)
for p in rng.sample(range(len(left)), 2_000):
    parts = right[p].split(" ")
    parts[rng.randrange(1, len(parts))] = "edited"
    right[p] = " ".join(parts)
folder = Path(sys.argv[1])
(folder / "lines-left.txt").write_text("\n".join(left) + "\n")
(folder / "lines-right.txt").write_text("\n".join(right) + "\n")
PY
fi
if [ ! -f "$data/texts/words-right.txt" ]; then
  python3 "$root/bench/generate_report_texts.py" "$data/texts"
fi

peak() {
  /usr/bin/time -f '%M' -o "$data/peak.txt" "$@" >/dev/null 2>/dev/null || true
  echo "peak KiB: $(cat "$data/peak.txt")  ($*)"
}

for pair in "lines $data/lines-left.txt $data/lines-right.txt" "words $data/texts/words-left.txt $data/texts/words-right.txt"; do
  set -- $pair
  name="$1" left="$2" right="$3"
  echo "== $name: $(du -b "$left" | cut -f1) + $(du -b "$right" | cut -f1) bytes"
  (cd "$data" && hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/$name-results.json" \
    -n docx "$bin $left $right --report $data/$name.docx" \
    -n plain "$bin $left $right")
  python3 "$root/bench/hyperfine_ratios.py" "$data/$name-results.json"
  peak "$bin" "$left" "$right"
  peak "$bin" "$left" "$right" --report "$data/$name.docx"
done
