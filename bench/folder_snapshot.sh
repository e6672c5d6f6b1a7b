#!/usr/bin/env bash
# Times folder snapshots on three shapes of tree, each with a copy in which 100 files grew by a
# byte (at most all of them):
#   main:  100,000 files in 5,000 folders, sizes from an exponential law of mean 8 KiB below
#          256 KiB (about 1 GB);
#   small: 300,000 files under 100 bytes in folders nested 6 deep;
#   large: 250 files of 4 MiB.
# Saving:    quorvel --save-snapshot TREE   against find TREE -type f -print0 | xargs -0 -P8 -n 2000
#            sha256sum (goal: at most half its time);
# Comparing: quorvel COPY TREE.qvsnapshot   against diff -rq TREE COPY (goal: at most 0.7 of its
#            time), each run a fresh process, so no digest is remembered between runs.
# Peak memory of both quorvel commands is printed (goal: at most 256 MB). Inputs are made under
# bench/data/ once; medians, spreads and ratios via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${QUORVEL_BENCH_RUNS:-5}"
shapes="${QUORVEL_BENCH_SHAPES:-main small large}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-3}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data"
mkdir -p "$data"

make_shape() {
  local shape="$1" tree="$2" copy="$3" marker="$4"
  rm -rf "$tree" "$copy"
  python3 - "$shape" "$tree" "$copy" "$marker" <<'PY'
import os, random, sys
shape, tree, copy, marker = sys.argv[1:5]
rng = random.Random(82)
KIB = 1024
files = []  # (relative path, size)
if shape == "main":
    for n in range(100_000):
        size = int(rng.expovariate(1 / (8 * KIB)))
        while size >= 256 * KIB:
            size = int(rng.expovariate(1 / (8 * KIB)))
        files.append((f"d{n % 50:02}/folder-{n % 5000:04}/file-{n}.bin", size))
elif shape == "small":
    for n in range(300_000):
        folder = n % 10_000
        parts = [f"l{(folder >> (2 * level)) % 4}" for level in range(5)] + [f"f{folder}"]
        files.append(("/".join(parts) + f"/s{n}.txt", rng.randrange(100)))
else:
    for n in range(250):
        files.append((f"big/{n % 10}/blob-{n}.bin", 4 * KIB * KIB))
grown = set(rng.sample(range(len(files)), min(100, len(files))))
block = rng.randbytes(4 * KIB * KIB + 256 * KIB)
for index, (path, size) in enumerate(files):
    start = rng.randrange(256 * KIB)
    content = block[start:start + size]
    for side, extra in ((tree, b""), (copy, b"+" if index in grown else b"")):
        full = os.path.join(side, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(content + extra)
open(marker, "w").close()
PY
}

peak_mb() {
  local kib
  kib=$( { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1 )
  echo $((kib / 1024))
}

for shape in $shapes; do
  tree="$data/folder-snapshot-$shape-tree"
  copy="$data/folder-snapshot-$shape-copy"
  snapshot="$data/folder-snapshot-$shape.qvsnapshot"
  marker="$data/folder-snapshot-$shape.complete"
  [ -f "$marker" ] || make_shape "$shape" "$tree" "$copy" "$marker"
  "$bin" --save-snapshot "$tree" --output "$snapshot" >/dev/null
  echo "== $shape: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1), snapshot $(du -h "$snapshot" | cut -f1)"
  echo "peak memory of --save-snapshot: $(peak_mb "$bin" --save-snapshot "$tree" --output "$snapshot") MB"
  echo "peak memory of COPY SNAPSHOT: $(peak_mb "$bin" "$copy" "$snapshot") MB"
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/folder-snapshot-$shape-save.json" \
    -n quorvel-save-snapshot "$bin --save-snapshot $tree --output $snapshot" \
    -n find-xargs-sha256sum "find $tree -type f -print0 | xargs -0 -P8 -n 2000 sha256sum" >/dev/null
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/folder-snapshot-$shape-compare.json" \
    -n quorvel-copy-snapshot "$bin $copy $snapshot" \
    -n diff-rq "diff -rq $tree $copy" >/dev/null
  python3 "$root/bench/hyperfine_ratios.py" "$data/folder-snapshot-$shape-save.json" \
    "$data/folder-snapshot-$shape-compare.json"
done
