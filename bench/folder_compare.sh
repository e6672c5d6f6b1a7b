#!/usr/bin/env bash
# Times a whole folder comparison: two trees of FILES files (default 100,000) in FILES/10
# folders, about 1% of the files changed and a few renamed.
#   quorvel L R --format json     against diff -rq L R (goal: at most half its time)
#                                 and git diff --no-index --stat L R
#   quorvel --read-whole-files    against rsync -rcn --delete L/ R/ (goal: at most half its time)
# Peak memory of the JSON run is printed (goal: at most 300 MB). rsync is Debian's, installed
# here when missing. Inputs are made under bench/data/ once; medians and ratios via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-100000}"
runs="${QUORVEL_BENCH_RUNS:-5}"
command -v rsync >/dev/null || apt-get install -y --no-install-recommends rsync >/dev/null
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-3}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data"
mkdir -p "$data"
python3 "$root/bench/generate_folder_pair.py" "$data" "$files"
left="$data/folder-compare-$files-left"
right="$data/folder-compare-$files-right"
peak_kib=$( { /usr/bin/time -f '%M' "$bin" "$left" "$right" --format json >/dev/null; } 2>&1 | tail -1 )
echo "peak memory of quorvel L R --format json: $((peak_kib / 1024)) MB"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/folder-compare.json" \
  -n quorvel-json "$bin $left $right --format json" \
  -n diff-rq "diff -rq $left $right" \
  -n git-diff-stat "git diff --no-index --stat $left $right" >/dev/null
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/folder-compare-whole.json" \
  -n quorvel-read-whole-files "$bin --read-whole-files $left $right --format json" \
  -n rsync-checksums "rsync -rcn --delete $left/ $right/" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$data/folder-compare.json" "$data/folder-compare-whole.json"
