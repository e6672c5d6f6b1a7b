#!/usr/bin/env bash
# Times binary mode on pairs of one size against GNU cmp, with hyperfine medians, pinned to the CPUs
# of QUORVEL_BENCH_CPUS (default 0-3):
# - equal: two equal 1 GiB files of random bytes, `quorvel` against `cmp` (goal at most 0.8x); and
#   two equal copies of 400,000,000 bytes cut from the system's shared libraries;
# - overwritten: 64 MiB cut from the shared libraries against a copy with 1,000 runs of 1-16 bytes
#   overwritten, `quorvel --format json` against `cmp -l` (goal at most 2x); and 24,000,000 bytes
#   from 100,000,000 bytes further on with 3,000 runs of 1-48 bytes overwritten.
# The second shape of each is one the code was not tuned to. `cmp` writes to a file: to /dev/null
# GNU cmp stops at the first difference. The page cache is warmed before each command. Nothing is
# installed: cmp comes with diffutils. QUORVEL_BENCH_RUNS sets the runs (default 10),
# QUORVEL_BENCH_BINARY another quorvel to time (say, an older build, for before and after), and
# QUORVEL_BENCH_KEEP=1 keeps the inputs (about 3.5 GB) in bench/data/same-size.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QUORVEL_BENCH_BINARY:-}"
if [ -z "$bin" ]; then
  "$root/scripts/build" release quorvel >/dev/null
  bin="$root/build/release/quorvel"
fi
data="$root/bench/data/same-size"
mkdir -p "$data/out"
runs="${QUORVEL_BENCH_RUNS:-10}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
generate="$root/bench/generate_byte_edits.py"
out="$data/out"

random_left="$data/random-1gib-left.bin"
random_right="$data/random-1gib-right.bin"
[ -f "$random_left" ] || head -c 1073741824 /dev/urandom >"$random_left"
[ -f "$random_right" ] || cp "$random_left" "$random_right"
libs_left="$data/libraries-400mb-left.bin"
libs_right="$data/libraries-400mb-right.bin"
[ -f "$libs_left" ] || python3 "$generate" libraries 400000000 0 "$libs_left"
[ -f "$libs_right" ] || cp "$libs_left" "$libs_right"
over_left="$data/libraries-64mib.bin"
over_right="$data/libraries-64mib-overwritten.bin"
[ -f "$over_left" ] || python3 "$generate" libraries 67108864 0 "$over_left"
[ -f "$over_right" ] || python3 "$generate" edit "$over_left" "$over_right" 1000 changed 1 16
other_left="$data/libraries-24mb.bin"
other_right="$data/libraries-24mb-overwritten.bin"
[ -f "$other_left" ] || python3 "$generate" libraries 24000000 100000000 "$other_left"
[ -f "$other_right" ] || python3 "$generate" edit "$other_left" "$other_right" 3000 changed 7 48

warm() { cat "$@" >/dev/null; }
pinned() { taskset -c "$cpus" "$@"; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to CPUs $cpus; $bin"
echo "ranges: $("$bin" --format json "$over_left" "$over_right" | grep -c '"description"') records (64 MiB)," \
  "$("$bin" --format json "$other_left" "$other_right" | grep -c '"description"') records (24 MB)"

equal() {
  local name="$1" left="$2" right="$3"
  warm "$left" "$right"
  pinned hyperfine --warmup 1 --runs "$runs" --export-json "$data/$name.json" \
    -n "quorvel-$name" "$bin $left $right > $out/quorvel.txt" \
    -n "cmp-$name" "cmp $left $right > $out/cmp.txt"
}
overwritten() {
  local name="$1" left="$2" right="$3"
  warm "$left" "$right"
  pinned hyperfine --warmup 2 --runs "$((runs * 2))" --export-json "$data/$name.json" \
    -n "quorvel-$name" "$bin --format json $left $right > $out/quorvel.json" \
    -n "cmp-l-$name" "cmp -l $left $right > $out/cmp.txt || true"
}
equal equal-random-1gib "$random_left" "$random_right"
equal equal-libraries-400mb "$libs_left" "$libs_right"
overwritten overwritten-64mib "$over_left" "$over_right"
overwritten overwritten-24mb "$other_left" "$other_right"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/hyperfine_ratios.py" "$data/equal-random-1gib.json" "$data/equal-libraries-400mb.json" \
  "$data/overwritten-64mib.json" "$data/overwritten-24mb.json"
if [ "${QUORVEL_BENCH_KEEP:-0}" != 1 ]; then rm -f "$data"/*.bin; fi
