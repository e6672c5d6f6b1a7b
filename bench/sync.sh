#!/usr/bin/env bash
# Times a one-way synchronization that changes the destination, against rsync on the same trees;
# hyperfine's --prepare puts the destination back before every run (rsync -a --delete from the
# original, untimed):
#   small: bench/generate_sync_trees.py (100,000 files in 10,000 folders, 1% edited, 0.1% removed,
#          0.1% added)
#     quorvel --sync L R --to right --mirror --read-when-size-or-date-differ   against rsync -a --delete
#     the same with --verify                                                    (goal: at most 1.1 of the above)
#     quorvel --sync L R --to right --mirror (every equal-size file read)       against rsync -ac --delete
#   large: QUORVEL_BENCH_LARGE files (5 by default) of QUORVEL_BENCH_LARGE_MIB MiB (100), 3 of them
#          changed in the middle
#     quorvel --sync ... --read-when-size-or-date-differ                       against rsync -a --delete --fsync
# rsync with and without --fsync and cp -a (which copies every file again and deletes nothing) are
# timed beside the first small and the large pair for reference. Peak memory of quorvel's runs is printed (goals: 256 MB small, 64 MB large). Then a shape the run
# was not tuned to: one folder of 100,000 files. rsync and hyperfine are Debian's, installed when
# missing. Inputs are made under bench/data/ and removed when their part ends (QUORVEL_BENCH_KEEP=1
# keeps them), so that the disk never holds more than one part: about 1.4 GB for 100,000 small
# files (left, right and the working copy) and 1.5 GB for five files of 100 MiB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-100000}"
large="${QUORVEL_BENCH_LARGE:-5}"
large_mib="${QUORVEL_BENCH_LARGE_MIB:-100}"
keep="${QUORVEL_BENCH_KEEP:-0}"
runs="${QUORVEL_BENCH_RUNS:-5}"
parts="${QUORVEL_BENCH_PARTS:-small large flat}"  # which of the three to run
command -v rsync >/dev/null || apt-get install -y --no-install-recommends rsync >/dev/null
command -v hyperfine >/dev/null || apt-get install -y --no-install-recommends hyperfine >/dev/null
QUORVEL_BUILD_DIR="$root/build/release" "$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-2}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data"
mkdir -p "$data"

trees() {  # SHAPE -> the folder holding left/ and right/, made once
  local out="$data/sync-$1-$files"
  if [ ! -f "$out.complete" ]; then
    python3 "$root/bench/generate_sync_trees.py" "$out" --files "$files" --shape "$1" >/dev/null
    touch "$out.complete"
  fi
  echo "$out"
}

large_files() {  # -> the folder holding left/ and right/: 100 MiB files, three changed mid-file
  local out="$data/sync-large-$large-$large_mib"
  if [ ! -f "$out.complete" ]; then
    rm -rf "$out"
    mkdir -p "$out/left" "$out/right"
    python3 - "$out" "$large" "$large_mib" <<'PY'
import os, random, sys
out, count = sys.argv[1], int(sys.argv[2])
size = int(sys.argv[3]) * 1024 * 1024
for i in range(count):
    rng = random.Random(i)
    data = bytearray(rng.randbytes(size))
    for side in ("left", "right"):
        if side == "right" and i < 3:
            data[size // 2] ^= 0xFF
        path = os.path.join(out, side, f"file-{i:03}.bin")
        with open(path, "wb") as f:
            f.write(data)
        # A second apart: rsync's quick check compares whole seconds.
        stamp = 1_700_000_000_000_000_000 + (1_000_000_000 if i < 3 and side == "left" else 0)
        os.utime(path, ns=(stamp, stamp))
PY
    touch "$out.complete"
  fi
  echo "$out"
}

peak() {  # LABEL PREPARE COMMAND... -> the peak resident memory of one run after PREPARE
  local kib
  bash -c "$2"
  kib=$( { /usr/bin/time -f '%M' "${@:3}" >/dev/null; } 2>&1 | tail -1 )
  echo "peak memory of $1: $((kib / 1024)) MB"
}

bench_pair() {  # NAME L R QUORVEL-OPTIONS RSYNC-OPTIONS [PEER...]: a PEER "rsync OPTIONS" or "cp -a"
  local name="$1" L="$2" R="$3" ours="$4" theirs="$5" work="$data/sync-work"
  # The working copy is made once; before each run rsync puts back only what the last run changed
  # (and removes the backups), far cheaper on a busy disk than copying 100,000 files again.
  local prepare="rsync -a --delete $R/ $work/"
  rm -rf "$work"
  cp -a "$R" "$work"
  local peers=(-n "rsync $theirs" "rsync $theirs $L/ $work/") peer
  for peer in "${@:6}"; do
    case "$peer" in
      "cp -a") peers+=(-n "cp -a" "cp -a $L/. $work/") ;;
      rsync*) peers+=(-n "$peer" "$peer $L/ $work/") ;;
    esac
  done
  peak "quorvel --sync $ours ($name)" "$prepare" "$bin" --sync "$L" "$work" --to right --mirror $ours
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/sync-$name.json" --prepare "$prepare" \
    -n "quorvel-sync $ours" "$bin --sync $L $work --to right --mirror $ours" "${peers[@]}" >/dev/null
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 "$root/bench/hyperfine_ratios.py" "$data/sync-$name.json"
  rm -rf "$work"
}

done_with() {  # FOLDER: removes a part's inputs unless asked to keep them
  [ "$keep" = 1 ] || rm -rf "$1" "$1.complete"
}

if [[ " $parts " == *" small "* ]]; then
  small="$(trees tree)"
  bench_pair small-dates "$small/left" "$small/right" "--read-when-size-or-date-differ" "-a --delete" \
    "rsync -a --delete --fsync" "cp -a"
  bench_pair small-verify "$small/left" "$small/right" "--read-when-size-or-date-differ --verify" "-a --delete"
  bench_pair small-defaults "$small/left" "$small/right" "" "-ac --delete"
  done_with "$small"
fi
if [[ " $parts " == *" large "* ]]; then
  big="$(large_files)"
  bench_pair large-dates "$big/left" "$big/right" "--read-when-size-or-date-differ" "-a --delete --fsync" \
    "rsync -a --delete" "cp -a"
  done_with "$big"
fi
if [[ " $parts " == *" flat "* ]]; then
  flat="$(trees flat)"
  bench_pair flat-dates "$flat/left" "$flat/right" "--read-when-size-or-date-differ" "-a --delete"
  done_with "$flat"
fi
