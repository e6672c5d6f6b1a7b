#!/usr/bin/env bash
# Times the pixel comparison of PNG pairs, each pair differing in one rectangle, with hyperfine
# medians pinned to the CPUs of QUORVEL_BENCH_CPUS (default 0-3), and measures the peak memory of
# each command. The shapes (QUORVEL_BENCH_SHAPES, default "rgb rgba alpha"):
# - rgb: 4096×4096 RGB (ImageMagick plasma, zlib level 6), a 201×301 rectangle changed;
#   `quorvel base.png changed.png --format json` against odiff (npm odiff-bin 4.5.0, its platform
#   binary rather than the node wrapper, no diff image): goal at most 1.0x, aim at most 0.8x;
#   against ImageMagick `compare -metric AE base.png changed.png null:`: goal at most 0.2x; peak
#   memory of quorvel: goal at most 240 MB;
# - rgba: the same plasma as opaque 4096×4096 RGBA, a 200×200 rectangle changed; against
#   `compare -metric AE`: goal at most 0.2x, peak memory at most 160 MB;
# - alpha: a blurred plasma as 3000×2500 RGBA whose alpha is a second one (every pixel translucent,
#   so blended), almost every row Paeth-filtered, a 200×200 rectangle changed; against
#   `compare -metric AE`.
# ImageMagick comes from apt and odiff from npm, both installed here when missing (odiff under
# bench/data/pixels/odiff). QUORVEL_BENCH_RUNS sets the runs (default 10); QUORVEL_BENCH_BINARY
# the quorvel timed (default build/release/quorvel, built here).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QUORVEL_BENCH_BINARY:-$root/build/release/quorvel}"
if [ -z "${QUORVEL_BENCH_BINARY:-}" ]; then "$root/scripts/build" release quorvel >/dev/null; fi
if ! command -v compare >/dev/null || ! [ -x /usr/bin/convert ]; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq imagemagick >/dev/null
fi
shapes="${QUORVEL_BENCH_SHAPES:-rgb rgba alpha}"
data="$root/bench/data/pixels"
mkdir -p "$data"
odiff="$data/odiff/node_modules/@odiff/linux-x64/odiff"
if [[ " $shapes " == *" rgb "* ]] && [ ! -x "$odiff" ]; then
  npm install --no-save --ignore-scripts --prefix "$data/odiff" odiff-bin@4.5.0 >/dev/null
fi
runs="${QUORVEL_BENCH_RUNS:-10}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"
out="$data/out"
mkdir -p "$out"

make_pair() {
  local shape=$1 base=$2 changed=$3
  [ -f "$base" ] && [ -f "$changed" ] && return
  case "$shape" in
    rgb)
      convert -seed 1 -size 4096x4096 plasma:fractal -define png:compression-level=6 "PNG24:$base"
      convert "$base" -fill '#d02040' -draw 'rectangle 1000,1200 1200,1500' -define png:compression-level=6 \
        "PNG24:$changed" ;;
    rgba)
      convert -seed 1 -size 4096x4096 plasma:fractal -alpha set -define png:compression-level=6 "PNG32:$base"
      convert "$base" -fill '#d02040' -draw 'rectangle 1000,1200 1199,1399' -define png:compression-level=6 \
        "PNG32:$changed" ;;
    alpha)
      # Blurred, as a photograph is smooth, which makes the encoder's adaptive choice Paeth.
      convert -seed 3 -size 3000x2500 plasma:fractal -blur 0x3 \
        \( -seed 4 -size 3000x2500 plasma:fractal -blur 0x3 -colorspace gray \) \
        -alpha off -compose CopyOpacity -composite -define png:compression-level=6 "PNG32:$base"
      convert "$base" -fill '#2060d0' -draw 'rectangle 700,900 899,1099' -define png:compression-level=6 \
        "PNG32:$changed" ;;
  esac
}

peak() {
  /usr/bin/time -o "$out/peak.txt" -f '%M' taskset -c "$cpus" "$@" >/dev/null 2>&1 || true
  tail -1 "$out/peak.txt"
}

for shape in $shapes; do
  if [ "$shape" = rgb ]; then base="$data/base.png"; changed="$data/changed.png"
  else base="$data/$shape-base.png"; changed="$data/$shape-changed.png"; fi
  make_pair "$shape" "$base" "$changed"
  echo "== $shape: $(identify -format '%wx%h %[channels] ' "$base") $(stat -c %s "$base") and $(stat -c %s "$changed") bytes"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; pinned to CPUs $cpus"
  peers=("compare -metric AE $base $changed null:")
  if [ "$shape" = rgb ]; then peers=("$odiff $base $changed" "${peers[@]}"); fi
  line="peak memory: quorvel $(peak "$bin" "$base" "$changed" --format json) KB"
  for peer in "${peers[@]}"; do
    # shellcheck disable=SC2086  # the peer's words
    line+=", ${peer%% *} $(peak $peer) KB"
  done
  echo "$line"
  exports=()
  for peer in "${peers[@]}"; do
    name="$(basename "${peer%% *}")"
    # The peers exit non-zero on differing images; hyperfine must not count that as a failure.
    taskset -c "$cpus" hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$out/$shape-$name.json" \
      "$bin $base $changed --format json" "$peer" >/dev/null
    exports+=("$out/$shape-$name.json")
  done
  python3 "$root/bench/hyperfine_ratios.py" "${exports[@]}"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
