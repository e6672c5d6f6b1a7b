#!/usr/bin/env bash
# Times the compared values of the alignment benchmark's left text (1,000,000 lines, about 47 MB)
# under -w --ignore-case --ignore-text '\d+', side by side with GNU sed doing the same rewriting
# (digits out, whitespace runs as one space, trimmed, lower case) on the same file; hyperfine
# medians of whole runs (reading the file included), then the in-process figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release compared_values_bench >/dev/null
data="$root/bench/data"
mkdir -p "$data"
text="$data/lines-left.txt"
[ -f "$text" ] || python3 "$root/bench/generate_line_texts.py" "$text" "$data/lines-right.txt" 1000000 11000 1000
bin="$root/build/release/bench/compared_values_bench"
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-10}" --export-json "$data/compared-values-results.json" \
  -n quorvel "$bin 1 rule $text" \
  -n gnu-sed "sh -c 'LC_ALL=C.UTF-8 sed -E \"s/[0-9]+//g; s/[[:space:]]+/ /g; s/^ | \$//g; s/.*/\\\\L&/\" \
                   $text > /dev/null'"
python3 - "$data/compared-values-results.json" "$(stat -c %s "$text")" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
size = int(sys.argv[2]) / 1e6
ours, peer = results["quorvel"]["median"], results["gnu-sed"]["median"]
print(f"quorvel {ours:.3f} s, GNU sed {peer:.3f} s (medians of whole runs), ratio {ours / peer:.2f}; "
      f"{size / ours:.0f} MB/s against {size / peer:.0f} MB/s")
PY
"$bin" "${QUORVEL_BENCH_RUNS:-10}" all "$text"
