#!/usr/bin/env bash
# Times the planning of a one-way synchronization (--dry-run), against rsync's dry run on the same
# trees (bench/generate_sync_trees.py: 100,000 files in 10,000 folders, a copy with 1% edited,
# 0.1% removed and 0.1% added):
#   quorvel --sync L R --to right --mirror --dry-run --read-when-size-or-date-differ
#                       against rsync -a --delete -n -i L/ R/   (goal: at most 0.5 of its time)
#   quorvel --sync L R --to right --mirror --dry-run (every equal-size file read)
#                       against rsync -ac --delete -n -i L/ R/  (goal: at most 0.6 of its time)
# The comparison alone (quorvel L R) is timed beside them: the planning's own share is the
# difference. Peak memory of both quorvel runs is printed (goal: at most 256 MB). Then shapes the planning
# was not tuned to: one folder of 100,000 files, a chain 30 folders deep, and --to both against a
# record of every file. rsync is Debian's, installed when missing. Inputs are made under
# bench/data/ once; medians with their spread and the ratios come from hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-100000}"
runs="${QUORVEL_BENCH_RUNS:-5}"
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

peak() {  # LABEL COMMAND... -> the peak resident memory of one run
  local kib
  kib=$( { /usr/bin/time -f '%M' "${@:2}" >/dev/null; } 2>&1 | tail -1 )
  echo "peak memory of $1: $((kib / 1024)) MB"
}

main_trees="$(trees tree)"
L="$main_trees/left"
R="$main_trees/right"
peak "quorvel --sync (size or date)" "$bin" --sync "$L" "$R" --to right --mirror --dry-run --read-when-size-or-date-differ
peak "quorvel --sync (defaults)" "$bin" --sync "$L" "$R" --to right --mirror --dry-run
peak "rsync -a -n" rsync -a --delete -n -i "$L/" "$R/"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/sync-plan-dates.json" \
  -n quorvel-sync-dates "$bin --sync $L $R --to right --mirror --dry-run --read-when-size-or-date-differ" \
  -n rsync-a-n "rsync -a --delete -n -i $L/ $R/" \
  -n quorvel-compare-dates "$bin $L $R --read-when-size-or-date-differ --format json" >/dev/null
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/sync-plan-read.json" \
  -n quorvel-sync-defaults "$bin --sync $L $R --to right --mirror --dry-run" \
  -n rsync-ac-n "rsync -ac --delete -n -i $L/ $R/" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$data/sync-plan-dates.json" "$data/sync-plan-read.json"

for shape in flat chain; do
  shape_trees="$(trees "$shape")"
  peak "quorvel --sync, $shape" "$bin" --sync "$shape_trees/left" "$shape_trees/right" --to right --mirror --dry-run
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/sync-plan-$shape.json" \
    -n "quorvel-sync-$shape" "$bin --sync $shape_trees/left $shape_trees/right --to right --mirror --dry-run" \
    -n "rsync-ac-n-$shape" "rsync -ac --delete -n -i $shape_trees/left/ $shape_trees/right/" >/dev/null
  python3 "$root/bench/hyperfine_ratios.py" "$data/sync-plan-$shape.json"
done

# --to both against a record of every file: a two-way run on copies of the trees (which it
# synchronizes) makes a record, planted as the original pair's under its own name.
home="$data/sync-home"
copies="$data/sync-both-copies"
rm -rf "$home" "$copies"
mkdir -p "$home" "$copies"
cp -a "$L" "$copies/left"
cp -a "$R" "$copies/right"
HOME="$home" XDG_DATA_HOME= "$bin" --sync "$copies/left" "$copies/right" --to both >/dev/null 2>&1 || true
made="$(find "$home" -name '*.json' | head -1)"
python3 - "$made" "$L" "$R" <<'PY'
import hashlib, json, os, sys
made, left, right = sys.argv[1:]
a, b = sorted([os.fsencode(os.path.realpath(left)), os.fsencode(os.path.realpath(right))])
record = json.load(open(made))
record["folders"] = [a.decode(), b.decode()]
os.remove(made)
name = hashlib.sha256(a + b"\0" + b).hexdigest()[:32] + ".json"
with open(os.path.join(os.path.dirname(made), name), "w") as out:
    json.dump(record, out, separators=(",", ":"))
PY
rm -rf "$copies"
record="$(find "$home" -name '*.json' | head -1)"
echo "record: $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["files"]))' "$record") files, $(stat -c %s "$record") bytes"
peak "quorvel --sync --to both (record)" env HOME="$home" XDG_DATA_HOME= "$bin" --sync "$L" "$R" --to both --dry-run
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/sync-plan-both.json" \
  -n quorvel-sync-both-record "env HOME=$home XDG_DATA_HOME= $bin --sync $L $R --to both --dry-run" \
  -n rsync-a-n "rsync -a --delete -n -i $L/ $R/" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$data/sync-plan-both.json"
