#!/usr/bin/env bash
# Times the byte comparison of binary mode with hyperfine medians, pinned to the CPUs of
# QUORVEL_BENCH_CPUS (default 0-3), and measures its peak memory:
# - two equal 1 GiB random files: `quorvel` against `cmp` (goal at most 1.0x);
# - 64,000,000 bytes cut from the system's shared libraries against a copy with 1,000 scattered
#   edits (runs of 1-64 bytes inserted, deleted or changed): `quorvel --format json` against
#   `bsdiff` (goal at most 0.02x) and against `cmp -l` (goal at most 0.05x);
# - the same left file with 1,000 changed runs only, against `cmp -l` (goal at most 2x);
# - peak memory on the 64 MB pair (goal at most 192 MB) and on a 1 GiB pair with 1,000 edits (goal
#   at most 64 MB).
# `cmp` writes to a file: to /dev/null GNU cmp stops at the first difference. bsdiff comes from
# apt, installed here when missing. QUORVEL_BENCH_RUNS sets the runs of the fast commands (default
# 10; bsdiff runs 3 times), QUORVEL_BENCH_SEED the edits and QUORVEL_BENCH_OFFSET where the cut
# from the libraries starts, so that the figures can be checked on other inputs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
if ! command -v bsdiff >/dev/null; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq bsdiff >/dev/null
fi
data="$root/bench/data/bytes"
mkdir -p "$data"
runs="${QUORVEL_BENCH_RUNS:-10}"
seed="${QUORVEL_BENCH_SEED:-1}"
offset="${QUORVEL_BENCH_OFFSET:-0}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
generate="$root/bench/generate_byte_edits.py"
bin="$root/build/release/quorvel"

equal_left="$data/equal-1gib-left.bin"
equal_right="$data/equal-1gib-right.bin"
[ -f "$equal_left" ] || head -c 1073741824 /dev/urandom >"$equal_left"
[ -f "$equal_right" ] || cp "$equal_left" "$equal_right"
libs="$data/libraries-$offset.bin"
mixed="$data/libraries-$offset-mixed-$seed.bin"
changed="$data/libraries-$offset-changed-$seed.bin"
big_edits="$data/equal-1gib-mixed-$seed.bin"
[ -f "$libs" ] || python3 "$generate" libraries 64000000 "$offset" "$libs"
[ -f "$mixed" ] || python3 "$generate" edit "$libs" "$mixed" 1000 mixed "$seed"
[ -f "$changed" ] || python3 "$generate" edit "$libs" "$changed" 1000 changed "$seed"
[ -f "$big_edits" ] || python3 "$generate" edit "$equal_left" "$big_edits" 1000 mixed "$seed"
out="$data/out"
mkdir -p "$out"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to CPUs $cpus"
pinned() { taskset -c "$cpus" "$@"; }
peak() { { /usr/bin/time -f '%M' taskset -c "$cpus" "$@" >/dev/null; } 2>&1 | tail -1; }
echo "peak memory, 64 MB pair with 1,000 edits: $(peak "$bin" --format json "$libs" "$mixed") KB"
echo "peak memory, 1 GiB pair with 1,000 edits: $(peak "$bin" --format json "$equal_left" "$big_edits") KB"
echo "peak memory, bsdiff on the 64 MB pair: $(peak bsdiff "$libs" "$mixed" "$out/patch") KB"
echo "ranges found: $("$bin" --format json "$libs" "$mixed" | grep -c '"description"') records (mixed)," \
  "$("$bin" --format json "$libs" "$changed" | grep -c '"description"') records (changed only)"

pinned hyperfine --warmup 1 --runs "$runs" -N --export-json "$data/equal.json" \
  -n quorvel-equal "$bin $equal_left $equal_right" \
  -n cmp-equal "cmp $equal_left $equal_right"
pinned hyperfine --warmup 1 --runs "$runs" --export-json "$data/mixed-cmp.json" \
  -n quorvel-mixed "$bin --format json $libs $mixed > $out/quorvel.json" \
  -n cmp-l-mixed "cmp -l $libs $mixed > $out/cmp.txt || true"
pinned hyperfine --runs 3 --export-json "$data/mixed-bsdiff.json" \
  -n quorvel-mixed "$bin --format json $libs $mixed > $out/quorvel.json" \
  -n bsdiff-mixed "bsdiff $libs $mixed $out/patch"
pinned hyperfine --warmup 1 --runs "$runs" --export-json "$data/changed.json" \
  -n quorvel-changed "$bin --format json $libs $changed > $out/quorvel.json" \
  -n cmp-l-changed "cmp -l $libs $changed > $out/cmp.txt || true"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/hyperfine_ratios.py" "$data/equal.json" "$data/mixed-cmp.json" "$data/mixed-bsdiff.json" \
  "$data/changed.json"
