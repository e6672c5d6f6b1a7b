#!/usr/bin/env bash
# Times `quorvel --format json` on a pair of solid LZMA2 7z archives of 100,000 text members
# (157 MB of text a side, 1% of the members changed) against the peers: `7z x` of both into tmpfs
# and `diff -rq`, `7z t -mmt1` of both (test only, one thread), and `7z x -so` of both into
# /dev/null; then the same pair as Deflate and PPMd archives, and a split set of 4 MiB volumes.
# Inputs are made under bench/data/ once; medians via hyperfine; peak memory via /usr/bin/time.
# QUORVEL_BENCH_RUNS sets the runs (default 3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
q="$root/build/release/quorvel"
data="$root/bench/data/archive-7z"
mkdir -p "$data"
if [ ! -f "$data/.complete" ]; then
  rm -rf "$data"/texts-a "$data"/texts-b "$data"/*.7z*
  python3 - "$data" <<'PY'
import os, random, sys
root = sys.argv[1]
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
for side in ("texts-a", "texts-b"):
    for n in range(100_000):
        path = os.path.join(root, side, f"folder-{n // 1000:03}", f"file-{n % 1000:04}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rng = random.Random(n)
        lines = [" ".join(rng.choice(words) for _ in range(8)) for _ in range(rng.randint(15, 35))]
        if side == "texts-b" and n % 100 == 0:
            lines[0] = "changed " + lines[0]
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
PY
  for side in a b; do
    (cd "$data/texts-$side" && 7z a -bd -m0=LZMA2 -ms=on "$data/$side.7z" . >/dev/null \
      && 7z a -bd -m0=Deflate "$data/$side-deflate.7z" . >/dev/null \
      && 7z a -bd -m0=PPMd "$data/$side-ppmd.7z" . >/dev/null)
  done
  du -sh "$data/texts-a"
  rm -rf "$data/texts-a" "$data/texts-b"
  touch "$data/.complete"
fi
for side in a b; do  # a split set is the archive's bytes cut into numbered volumes
  [ -f "$data/$side-split.7z.002" ] || { rm -f "$data/$side-split.7z".*; split -b 4M -a 3 --numeric-suffixes=1 "$data/$side.7z" "$data/$side-split.7z."; }
done
ls -l "$data"
scratch="$(mktemp -d /dev/shm/quorvel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
for pair in "a.7z b.7z" "a-deflate.7z b-deflate.7z" "a-ppmd.7z b-ppmd.7z" "a-split.7z.002 b-split.7z.001"; do
  set -- $pair
  /usr/bin/time -f "$1: %e s, peak %M KiB" "$q" "$data/$1" "$data/$2" --format json >/dev/null
done
runs="${QUORVEL_BENCH_RUNS:-3}"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/7z.json" \
  -n quorvel "$q $data/a.7z $data/b.7z --format json >/dev/null" \
  -n "7z x + diff -rq" "rm -rf $scratch/l $scratch/r && 7z x -bd -o$scratch/l $data/a.7z >/dev/null && 7z x -bd -o$scratch/r $data/b.7z >/dev/null && { diff -rq $scratch/l $scratch/r >/dev/null || true; }" \
  -n "7z t -mmt1" "7z t -bd -mmt1 $data/a.7z >/dev/null && 7z t -bd -mmt1 $data/b.7z >/dev/null" \
  -n "7z x -so" "7z x -bd -so $data/a.7z >/dev/null && 7z x -bd -so $data/b.7z >/dev/null"
hyperfine --warmup 1 --runs "$runs" \
  -n quorvel-deflate "$q $data/a-deflate.7z $data/b-deflate.7z --format json >/dev/null" \
  -n quorvel-ppmd "$q $data/a-ppmd.7z $data/b-ppmd.7z --format json >/dev/null" \
  -n quorvel-split "$q $data/a-split.7z.001 $data/b-split.7z.001 --format json >/dev/null"
