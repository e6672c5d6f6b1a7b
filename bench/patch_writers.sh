#!/usr/bin/env bash
# Times the folder patch of -u against `git diff --no-index --binary` and `diff -ruN`.
#  1. The tree pair of bench/generate_patch_tree.py (9,000 header-shaped files, 3,000 of them
#     edited) plus 50 changed binary files. Goal: at most 0.6 of git's time, peak memory at most
#     96 MB.
#  2. Not tuned on: 200 folders of 500 small files each, 10 % of them renamed (a deletion and a
#     creation each in the patch).
#  3. -u of two files of 1,000,000 lines with 5,000 edits against `diff -u`: at most 0.6 of its time.
# Every patch is checked once: `git apply` in a copy of the left folder gives the right one.
# Inputs are made under bench/data/ once; medians and ratios via hyperfine. QUORVEL_BENCH_FILES
# scales the tree (default 9000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-9000}"
runs="${QUORVEL_BENCH_RUNS:-10}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-2}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data/patch-writers"
mkdir -p "$data"
# bench/data lies inside the repository, where git apply would apply only the paths below its own
# folder (none, silently): the ceiling keeps it from finding the repository.
export GIT_CEILING_DIRECTORIES="$data"
generate="$root/bench/generate_patch_tree.py"

tree="$data/tree-$files"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  python3 "$generate" tree "$tree/left" "$tree/right" "$files" "$((files * 16000))" "$((files / 3))" \
    "$((files * 5600 / 9000))"
  rm -f "$tree/left/.complete" "$tree/right/.complete"
  python3 - "$tree/left" "$tree/right" <<'EOF'
import random, sys
from pathlib import Path
rng = random.Random(79)
for i in range(50):
    left = Path(sys.argv[1]) / "blobs" / f"blob{i}.bin"
    right = Path(sys.argv[2]) / "blobs" / f"blob{i}.bin"
    left.parent.mkdir(parents=True, exist_ok=True)
    right.parent.mkdir(parents=True, exist_ok=True)
    data = bytearray(rng.randbytes(rng.randrange(2000, 200000)))
    left.write_bytes(bytes(data))
    for _ in range(10):
        data[rng.randrange(len(data))] = rng.randrange(256)
    right.write_bytes(bytes(data))
EOF
  touch "$tree/.complete"
fi
renamed="$data/renamed"
if [ ! -f "$renamed/.complete" ]; then
  rm -rf "$renamed"
  python3 - "$renamed/left" "$renamed/right" <<'EOF'
import random, sys
from pathlib import Path
rng = random.Random(80)
for folder in range(200):
    for n in range(500):
        text = "".join(f"entry {folder} {n} {rng.randrange(10**6)}\n" for _ in range(rng.randrange(3, 30)))
        name = f"f{folder:03d}/item{n}.txt"
        new_name = f"f{folder:03d}/moved{n}.txt" if rng.random() < 0.1 else name
        for top, relative in ((sys.argv[1], name), (sys.argv[2], new_name)):
            path = Path(top) / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
EOF
  touch "$renamed/.complete"
fi
lines="$data/lines"
if [ ! -f "$lines/.complete" ]; then
  rm -rf "$lines"
  mkdir -p "$lines"
  python3 "$generate" lines "$lines/old.txt" "$lines/new.txt" "$lines/shifted.txt"
  touch "$lines/.complete"
fi

# Peak resident memory in MiB of one run.
peak() {
  local kib
  /usr/bin/time -f '%M' -o "$data/peak.txt" "$@" >/dev/null 2>/dev/null || true
  kib=$(tail -1 "$data/peak.txt")
  echo $((kib / 1024))
}

# The patch applied by git in a copy of the left folder gives the right folder.
check() {
  rm -rf "$data/work" && cp -r "$1/left" "$data/work"
  (cd "$1" && "$bin" -u left right > "$data/check.patch" || true)
  git -C "$data/work" apply "$data/check.patch"
  diff -r "$data/work" "$1/right" >/dev/null && echo "git apply of the patch: the right folder" ||
    echo "git apply of the patch: DIFFERS"
}

echo "== 1. $files header files and 50 binary files"
(cd "$tree" && hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/tree-results.json" \
  -n quorvel "$bin -u left right > /dev/null" \
  -n "git diff" "git diff --no-index --binary left right > /dev/null" \
  -n "diff -ruN" "diff -ruN left right > /dev/null" >/dev/null)
python3 "$root/bench/hyperfine_ratios.py" "$data/tree-results.json"
echo "patch: $(cd "$tree" && "$bin" -u left right | wc -c) bytes"
echo "peak memory: quorvel $(cd "$tree" && peak "$bin" -u left right) MiB," \
  "git diff $(cd "$tree" && peak git diff --no-index --binary left right) MiB"
check "$tree"

echo "== 2. 200 folders of 500 small files, 10 % renamed"
(cd "$renamed" && hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/renamed-results.json" \
  -n quorvel "$bin -u left right > /dev/null" \
  -n "git diff" "git diff --no-index --binary left right > /dev/null" >/dev/null)
python3 "$root/bench/hyperfine_ratios.py" "$data/renamed-results.json"
echo "peak memory: quorvel $(cd "$renamed" && peak "$bin" -u left right) MiB"
check "$renamed"

echo "== 3. -u of two files of 1,000,000 lines"
(cd "$lines" && hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/lines-results.json" \
  -n quorvel "$bin -u old.txt new.txt > /dev/null" \
  -n "diff -u" "diff -u old.txt new.txt > /dev/null" >/dev/null)
python3 "$root/bench/hyperfine_ratios.py" "$data/lines-results.json"
