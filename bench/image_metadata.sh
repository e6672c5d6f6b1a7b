#!/usr/bin/env bash
# Image metadata against exiftool (apt libimage-exiftool-perl, installed here when missing): 1,000 JPEGs of 1024×768 with
# camera, GPS and resolution fields, made once with ImageMagick and exiftool under
# build/bench-data/image-metadata. Times image_metadata_bench on the folder against
# `exiftool -a -G1 -q` (goal: at most 0.02 of its time, peak at most 16 MB), and one pair through
# `quorvel --format json` against `exiftool -a -G1 a.jpg b.jpg` (goal: at most 0.25).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data="$root/build/bench-data/image-metadata"
magick="$(command -v magick || command -v convert-im6.q16 || true)"
if ! command -v exiftool >/dev/null || [ -z "$magick" ]; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq libimage-exiftool-perl imagemagick >/dev/null
  magick="$(command -v magick || command -v convert-im6.q16)"
fi
"$root/scripts/build" release image_metadata_bench quorvel >/dev/null
bin="$root/build/release"
if [ ! -f "$data.done" ]; then
  mkdir -p "$data"
  "$magick" -size 1024x768 gradient:navy-orange -quality 85 "$data/base.jpg"
  for i in $(seq -w 1 1000); do
    cp "$data/base.jpg" "$data/photo-$i.jpg"
  done
  rm "$data/base.jpg"
  exiftool -q -overwrite_original -Make=Maker -Model="Model $RANDOM" -LensModel="Lens 50mm" -ExposureTime=1/250 \
    -FNumber=2.8 -ISO=400 -FocalLength=50 -DateTimeOriginal="2024:05:06 07:08:09" -Software=Editor \
    -XResolution=300 -YResolution=300 -ResolutionUnit=inches -GPSLatitude=47.376887 -GPSLatitudeRef=N \
    -GPSLongitude=8.541694 -GPSLongitudeRef=E -GPSAltitude=408 -GPSAltitudeRef=0 "$data"
  touch "$data.done"
fi
sync
now() { date +%s.%N; }
echo "before: $(uptime)"
t0=$(now); "$bin/bench/image_metadata_bench" "$data"; t1=$(now)
exiftool -a -G1 -q "$data" >/dev/null; t2=$(now)
ours=$(echo "$t1 - $t0" | bc -l); theirs=$(echo "$t2 - $t1" | bc -l)
printf 'folder: ours %.3f s, exiftool %.3f s, ratio %.4f\n' "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
a="$data/photo-0001.jpg"; b="$data/photo-0002.jpg"
t0=$(now); "$bin/quorvel" "$a" "$b" --format json >/dev/null || true; t1=$(now)
exiftool -a -G1 "$a" "$b" >/dev/null; t2=$(now)
ours=$(echo "$t1 - $t0" | bc -l); theirs=$(echo "$t2 - $t1" | bc -l)
printf 'pair: ours %.3f s, exiftool %.3f s, ratio %.4f\n' "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
echo "after: $(uptime)"
