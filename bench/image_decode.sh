#!/usr/bin/env bash
# Image decoding against two peers, pair by pair: our `decode` of both files of a pair as the
# pixel comparison does it (bench/image_decode_bench), PIL decoding both to RGBA, and ImageMagick
# writing both as 8-bit RGBA to /dev/null. The pairs are made once with ImageMagick under
# bench/data/images: 4096×4096 PNG (level 6), JPEG (quality 90), WebP (quality 90) and TIFF (LZW),
# and an 8000×6000 JPEG pair (the JPEG pair enlarged). Prints the median time of RUNS runs (default 3) and the peak
# resident memory of each, and our ratio to each peer.
#
#   bench/image_decode.sh [RUNS]
#
# Goal: at most 0.5× PIL's time and 0.4× ImageMagick's on every pair; at most 192 MB for a
# 4096×4096 pair and 480 MB for the 48-megapixel pair.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
data="$root/bench/data/images"
py=/usr/bin/python3
magick=/usr/bin/convert

missing=()
[ -x "$magick" ] || missing+=(imagemagick)
"$py" -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -qq "${missing[@]}" >/dev/null
fi
"$root/scripts/build" release image_decode_bench >/dev/null
bench="$root/build/release/bench/image_decode_bench"

mkdir -p "$data"
make_pair() {  # SIZE NAME FORMAT OPTIONS...
  local size="$1" name="$2" format="$3"
  shift 3
  for side in left right; do
    local file="$data/$name-$side"
    [ -f "$file" ] && continue
    local seed=1
    [ "$side" = right ] && seed=2
    "$magick" -seed "$seed" -size "$size" plasma:fractal -blur 0x1 -depth 8 "$@" "$format:$file.tmp" && mv "$file.tmp" "$file"
  done
}
make_pair 4096x4096 pair.png PNG -define png:compression-level=6
make_pair 4096x4096 pair.jpg JPEG -quality 90
make_pair 4096x4096 pair.webp WEBP -quality 90
make_pair 4096x4096 pair.tif TIFF -compress LZW
# ImageMagick's resource policy refuses a plasma of 48 megapixels: the large pair is the JPEG
# pair enlarged by PIL.
for side in left right; do
  [ -f "$data/large.jpg-$side" ] && continue
  "$py" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").resize((8000, 6000), Image.BICUBIC).save(sys.argv[2], "JPEG", quality=90)' \
    "$data/pair.jpg-$side" "$data/large.jpg-$side"
done

# Median seconds and peak MB of a command, over the runs.
measure() {
  "$py" - "$runs" "$@" <<'PY'
import resource, statistics, subprocess, sys, time
runs = int(sys.argv[1]); command = sys.argv[2:]
times, peak = [], 0
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - start)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print(f"{statistics.median(times):.3f} {peak:.0f}")
PY
}

pil_script='import sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
for path in sys.argv[1:]:
    Image.open(path).convert("RGBA").tobytes()'

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs; $(uptime)"
printf '%-10s %16s %16s %16s %8s %8s\n' pair quorvel PIL ImageMagick vs-PIL vs-IM
for name in pair.png pair.jpg pair.webp pair.tif large.jpg; do
  left="$data/$name-left" right="$data/$name-right"
  ext="${name##*.}"
  # The decoders go by the content; PIL and ImageMagick by it too.
  read -r ours ours_mb < <(measure "$bench" "$left" "$right" 1)
  read -r pil pil_mb < <(measure "$py" -c "$pil_script" "$left" "$right")
  read -r im im_mb < <(measure "$magick" "$ext:$left" "$ext:$right" -depth 8 RGBA:/dev/null)
  "$py" -c "import sys; o,p,i=map(float,sys.argv[1:4]); print(f'%-10s %8.3f s %4s MB %8.3f s %4s MB %8.3f s %4s MB %7.2fx %7.2fx' % ('$name', o, '$ours_mb', p, '$pil_mb', i, '$im_mb', o/p, o/i))" "$ours" "$pil" "$im"
done
echo "after: $(uptime)"
