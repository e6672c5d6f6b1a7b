#!/usr/bin/env bash
# Measures what every command pays before its work: `quorvel --version` timed with hyperfine
# (no shell, 5 warm-up runs, QUORVEL_BENCH_RUNS runs, default 30), its peak memory, the libraries
# the executable loads at start, and one small image comparison (two 1024x768 JPEGs, `--format
# json`), median and range. The SVG renderer, libtiff, the HEIF and camera raw decoders and
# libarchive must not be among the libraries loaded at start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
bin="${QUORVEL_BENCH_BINARY:-$root/build/release/quorvel}"
runs="${QUORVEL_BENCH_RUNS:-30}"
data="$root/bench/data/startup"
mkdir -p "$data"
convert=convert-im6.q16
if [ ! -f "$data/a.jpg" ]; then
  "$convert" -size 1024x768 -seed 1 plasma:fractal "$data/a.jpg"
  "$convert" "$data/a.jpg" -fill red -draw "rectangle 100,100 300,250" "$data/b.jpg"
fi
median() {  # hyperfine's JSON export: median and range in milliseconds
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]
print("median %.1f ms, range %.1f-%.1f ms" % (r["median"] * 1e3, r["min"] * 1e3, r["max"] * 1e3))' "$1"
}
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
hyperfine -N -w 5 -r "$runs" --export-json "$out/version.json" "$bin --version" >/dev/null
echo "quorvel --version: $(median "$out/version.json")"
rss=$(/usr/bin/time -v "$bin" --version 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
echo "quorvel --version peak memory: $((rss / 1024)) MB"
echo "libraries loaded at start: $(ldd "$bin" | wc -l)"
if ldd "$bin" | grep -Eq 'librsvg|libcairo|libheif|libraw|libarchive|libtiff'; then
  echo "the SVG renderer, libtiff, the HEIF or camera raw decoder or libarchive is loaded at start" >&2
  exit 1
fi
hyperfine -N -w 3 -r "$runs" -i --export-json "$out/pair.json" \
  "$bin $data/a.jpg $data/b.jpg --format json" >/dev/null
echo "two 1024x768 JPEGs: $(median "$out/pair.json")"
