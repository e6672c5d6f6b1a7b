#!/usr/bin/env bash
# Times the whole comparison command, from the process start to its last byte of output, against
# the usual tools on the same files, with hyperfine medians (all output to /dev/null):
# - the two 1,000,000-line texts of the line alignment benchmark (11,000 lines changed, 1,000
#   removed): `quorvel -u` against `diff -u` (goal at most 0.7x) and against
#   `git diff --no-index --histogram` (goal at most 0.5x); `quorvel --format json` against `diff`
#   (goal at most 1.2x);
# - a second shape for `-u`: two 1,000,000-line logs (30 to 160 bytes a line, many repeated lines)
#   apart in 1,500 blocks of 1 to 40 lines: `quorvel -u` against `diff -u` (goal at most 0.7x, as
#   on the first pair);
# - two equal texts of 90 MB (under the 100 MB read limit): `quorvel` against `cmp` (goal at most 2x);
# - the peak memory of `quorvel -u` on the 1,000,000-line texts.
# It needs the line comparison engine: until the text mode is wired, quorvel refuses the texts and
# the script stops at the first check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
left="$data/lines-left.txt"
right="$data/lines-right.txt"
[ -f "$left" ] || python3 "$root/bench/generate_line_texts.py" "$left" "$right" 1000000 11000 1000
log_left="$data/log-left.txt"
log_right="$data/log-right.txt"
[ -f "$log_right" ] || python3 "$root/bench/generate_line_texts.py" "$log_left" "$log_right" 1000000 --log 1500
equal_left="$data/equal-90mb-left.txt"
equal_right="$data/equal-90mb-right.txt"
if [ ! -f "$equal_right" ]; then
  python3 - "$equal_left" <<'PY'
import sys
line = "The quick brown fox jumps over the lazy dog, and the dog sleeps on; 0123456789.\n"
with open(sys.argv[1], "w") as out:
    out.write(line * (90_000_000 // len(line)))
PY
  cp "$equal_left" "$equal_right"
fi
bin="$root/build/release/quorvel"
if ! "$bin" "$left" "$right" >/dev/null; then
  echo "quorvel cannot compare the texts yet (is the text mode wired?)" >&2
  exit 1
fi
runs="${QUORVEL_BENCH_RUNS:-10}"
results="$data/comparison-command.json"
hyperfine --warmup 2 --runs "$runs" --export-json "$results" \
  -n quorvel-u "$bin -u $left $right > /dev/null" \
  -n diff-u "sh -c 'diff -u $left $right > /dev/null; true'" \
  -n quorvel-u-log "$bin -u $log_left $log_right > /dev/null" \
  -n diff-u-log "sh -c 'diff -u $log_left $log_right > /dev/null; true'" \
  -n git-histogram "sh -c 'git diff --no-index --histogram $left $right > /dev/null; true'" \
  -n quorvel-json "$bin --format json $left $right > /dev/null" \
  -n diff "sh -c 'diff $left $right > /dev/null; true'" \
  -n quorvel-equal "$bin $equal_left $equal_right > /dev/null" \
  -n cmp-equal "cmp $equal_left $equal_right"
peak_kib="$( { /usr/bin/time -f '%M' "$bin" -u "$left" "$right" >/dev/null; } 2>&1 | tail -1 )"
python3 - "$results" "$peak_kib" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
medians = {r["command"]: r["median"] for r in results}
for r in results:
    print(f"{r['command']}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f})")
for ours, peer, goal in (("quorvel-u", "diff-u", 0.7), ("quorvel-u-log", "diff-u-log", 0.7),
                         ("quorvel-u", "git-histogram", 0.5),
                         ("quorvel-json", "diff", 1.2), ("quorvel-equal", "cmp-equal", 2.0)):
    print(f"{ours} / {peer}: {medians[ours] / medians[peer]:.2f} (goal at most {goal})")
print(f"peak memory of quorvel -u on 1,000,000 lines: {int(sys.argv[2]) / 1024:.0f} MiB")
PY
