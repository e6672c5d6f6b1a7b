#!/usr/bin/env bash
# Times move and similarity detection in a folder comparison against git's rename detection.
#  1. Two trees of FILES files (default 100,000; QUORVEL_BENCH_FILES) with 500 files moved and
#     renamed and 200 more also edited: `quorvel L R --format json` against
#     `git diff --no-index -M --stat L R` (goal: at most half its time). Every R100 pair of
#     `git diff --no-index -M --name-status` must be one of our move pairs; how many of git's other
#     rename pairs are our similar peers is printed.
#  2. 5,000 equal files moved between 5,000 folders (goal: no slower than git).
#  3. 500 removed and 500 added text files of 2 MiB with shared lines (goal: no slower than git,
#     peak memory at most twice the candidates' bytes); QUORVEL_BENCH_LARGE_BYTES scales the
#     files down (default 2097152).
# Inputs are made under bench/data/ once; medians and ratios via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-100000}"
large_bytes="${QUORVEL_BENCH_LARGE_BYTES:-2097152}"
runs="${QUORVEL_BENCH_RUNS:-5}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-3}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data"
mkdir -p "$data"
make_trees() {
  local name="$1"; shift
  if [ ! -f "$data/$name-right/.complete" ]; then
    rm -rf "$data/$name-left" "$data/$name-right"
    python3 "$root/bench/generate_move_trees.py" "$@" "$data/$name-left" "$data/$name-right" "${sizes[@]}"
  fi
}
time_both() {
  local name="$1"
  # Both exit with 1 when the trees differ.
  hyperfine -i --warmup 1 --runs "$runs" --export-json "$data/$name-results.json" \
    -n quorvel "$bin $data/$name-left $data/$name-right --format json" \
    -n git "git diff --no-index -M --stat $data/$name-left $data/$name-right" >/dev/null
  python3 "$root/bench/hyperfine_ratios.py" "$data/$name-results.json"
}

sizes=("$files" 500 200); make_trees "moves-$files" tree
echo "== $files files, 500 renamed, 200 edited and renamed"
time_both "moves-$files"
"$bin" "$data/moves-$files-left" "$data/moves-$files-right" --format json > "$data/moves-$files.json" || true
git diff --no-index -M --name-status "$data/moves-$files-left" "$data/moves-$files-right" > "$data/moves-$files.git" || true
python3 - "$data/moves-$files.json" "$data/moves-$files.git" "$data/moves-$files-left/" "$data/moves-$files-right/" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
entries = result.get("differences", [])
moves = {(e["relativePath"], e["movePeerPath"]) for e in entries
         if e.get("differenceType") == "removed" and e.get("movePeerPath")}
similar = {(e["relativePath"], e["similarPeer"]["path"]) for e in entries
           if e.get("differenceType") == "removed" and e.get("similarPeer")}
left, right = sys.argv[3], sys.argv[4]
exact, other, found, missing = 0, 0, 0, []
for line in open(sys.argv[2]):
    parts = line.rstrip("\n").split("\t")
    if not parts[0].startswith("R"):
        continue
    pair = (parts[1].split(left, 1)[-1], parts[2].split(right, 1)[-1])
    if parts[0] == "R100":
        exact += 1
        if pair not in moves:
            missing.append(pair)
    else:
        other += 1
        found += pair in similar
print(f"git's R100 pairs: {exact}, all among our {len(moves)} moves: {'yes' if not missing else 'NO ' + str(missing[:5])}")
print(f"git's other rename pairs: {other}, of which our similar peers: {found}")
PY

sizes=(5000); make_trees equal-5000 equal
echo "== 5,000 equal files moved between 5,000 folders"
time_both equal-5000

sizes=(500 "$large_bytes"); make_trees "large-$large_bytes" large
echo "== 500 removed and 500 added text files of $large_bytes bytes"
time_both "large-$large_bytes"
peak=$( { /usr/bin/time -f '%M' "$bin" "$data/large-$large_bytes-left" "$data/large-$large_bytes-right" --format json >/dev/null; } 2>&1 | tail -1 || true)
echo "peak memory: $((peak / 1024)) MiB for $((1000 * large_bytes / 1048576)) MiB of candidates"
