#!/usr/bin/env bash
# Times the pixel comparison of two 4096×4096 RGB PNGs (written by ImageMagick at zlib level 6)
# that differ in one 201×301 rectangle, with hyperfine medians pinned to the CPUs of
# QUORVEL_BENCH_CPUS (default 0-3), and measures the peak memory of each command:
# - `quorvel base.png changed.png --format json` against odiff (npm odiff-bin 4.5.0, its platform
#   binary rather than the node wrapper, no diff image): goal at most 1.0x, aim at most 0.8x;
# - against ImageMagick `compare -metric AE base.png changed.png null:`: goal at most 0.2x;
# - peak memory of quorvel: goal at most 240 MB.
# ImageMagick comes from apt and odiff from npm, both installed here when missing (odiff under
# bench/data/pixels/odiff). QUORVEL_BENCH_RUNS sets the runs (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
if ! command -v compare >/dev/null || ! command -v convert >/dev/null; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq imagemagick >/dev/null
fi
data="$root/bench/data/pixels"
mkdir -p "$data"
odiff="$data/odiff/node_modules/@odiff/linux-x64/odiff"
if [ ! -x "$odiff" ]; then
  npm install --no-save --ignore-scripts --prefix "$data/odiff" odiff-bin@4.5.0 >/dev/null
fi
runs="${QUORVEL_BENCH_RUNS:-10}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
bin="$root/build/release/quorvel"
base="$data/base.png"
changed="$data/changed.png"
if [ ! -f "$base" ]; then
  convert -seed 1 -size 4096x4096 plasma:fractal -define png:compression-level=6 "PNG24:$base"
fi
if [ ! -f "$changed" ]; then
  convert "$base" -fill '#d02040' -draw 'rectangle 1000,1200 1200,1500' -define png:compression-level=6 \
    "PNG24:$changed"
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to CPUs $cpus"
peak() {
  /usr/bin/time -o "$data/peak.txt" -f '%M' taskset -c "$cpus" "$@" >/dev/null 2>&1 || true
  tail -1 "$data/peak.txt"
}
echo "peak memory: quorvel $(peak "$bin" "$base" "$changed" --format json) KB," \
  "odiff $(peak "$odiff" "$base" "$changed") KB, compare $(peak compare -metric AE "$base" "$changed" null:) KB"
out="$data/out"
mkdir -p "$out"
# odiff and compare exit non-zero on differing images; hyperfine must not count that as a failure.
taskset -c "$cpus" hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$out/odiff.json" \
  "$bin $base $changed --format json" "$odiff $base $changed" >/dev/null
taskset -c "$cpus" hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$out/compare.json" \
  "$bin $base $changed --format json" "compare -metric AE $base $changed null:" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$out/odiff.json" "$out/compare.json"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
