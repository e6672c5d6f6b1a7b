#!/usr/bin/env bash
# Times --apply-patch against git apply and GNU patch, each run on a fresh copy of its target.
#  1. A tree shaped like a system's C headers (9,000 files, 144 MB) and a copy with about 5,600
#     one-line edits and inserted lines in 3,000 files; the patch is
#     `git diff --no-index --no-prefix`. Peers: `git apply -p1`, `patch -p1`. Goal: at most 0.8 of
#     git apply's time, peak memory at most 128 MB.
#  2. One file of 1,000,000 lines (about 38 MB), the `diff -u` of 5,000 random edits, applied to
#     the file with 37 lines added at its top (every hunk placed with an offset). Peer: GNU patch
#     (git apply takes minutes here). Goal: at most 1.5 times its time, peak memory at most four
#     times the file plus 32 MB.
#  3. Not tuned on: the tree of 1 with CRLF line endings and the LF patch (every hunk matched
#     apart from its line endings); the peers do not apply it, so only our time is shown.
# Inputs are made under bench/data/ once (bench/generate_patch_tree.py); medians and ratios via
# hyperfine. QUORVEL_BENCH_FILES scales the tree (default 9000; its bytes scale along).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-9000}"
runs="${QUORVEL_BENCH_RUNS:-10}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-2}" quorvel >/dev/null
bin="$root/build/release/quorvel"
data="$root/bench/data/patch-apply"
mkdir -p "$data"
# bench/data lies inside the repository, where git apply would apply only the paths below its own
# folder (none, silently): the ceiling keeps it from finding the repository.
export GIT_CEILING_DIRECTORIES="$data"
generate="$root/bench/generate_patch_tree.py"

tree="$data/tree-$files"
if [ ! -f "$tree/right/.complete" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  python3 "$generate" tree "$tree/left" "$tree/right" "$files" "$((files * 16000))" "$((files / 3))" \
    "$((files * 5600 / 9000))"
  rm "$tree/left/.complete"
  (cd "$tree" && git diff --no-index --no-prefix left right > tree.patch || true)
  touch "$tree/right/.complete"
fi
lines="$data/lines"
if [ ! -f "$lines/tree.complete" ]; then
  rm -rf "$lines"
  mkdir -p "$lines"
  python3 "$generate" lines "$lines/old.txt" "$lines/new.txt" "$lines/shifted.txt"
  (cd "$lines" && diff -u old.txt new.txt > lines.patch || true)
  touch "$lines/tree.complete"
fi
crlf="$data/crlf-$files"
if [ ! -f "$crlf/.complete" ]; then
  python3 "$generate" crlf "$tree/left" "$crlf"
fi

describe() {
  echo "patch: $(wc -c < "$1") bytes, $(grep -c '^@@' "$1") hunks, $(grep -c '^--- ' "$1") files"
}

# Peak resident memory in MiB of one run on a fresh copy: COPY FROM, then the command.
peak() {
  local from="$1"; shift
  rm -rf "$data/work" && cp -r "$from" "$data/work"
  local kib
  /usr/bin/time -f '%M' -o "$data/peak.txt" "$@" >/dev/null 2>/dev/null || true
  kib=$(tail -1 "$data/peak.txt")
  echo $((kib / 1024))
}

echo "== 1. $files header files, $(du -sb --exclude=.complete "$tree/left" | cut -f1) bytes"
describe "$tree/tree.patch"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/tree-results.json" \
  --prepare "rm -rf $data/work && cp -r $tree/left $data/work" \
  -n quorvel "$bin --apply-patch $tree/tree.patch $data/work" \
  -n "git apply" "git -C $data/work apply -p1 $tree/tree.patch" \
  -n "patch -p1" "patch -s -p1 -d $data/work -i $tree/tree.patch" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$data/tree-results.json"
rm -rf "$data/work" && cp -r "$tree/left" "$data/work" && "$bin" --apply-patch "$tree/tree.patch" "$data/work" >/dev/null
diff -r --exclude=.complete "$data/work" "$tree/right" >/dev/null && echo "result: the edited tree" || echo "result: DIFFERS"
echo "peak memory: quorvel $(peak "$tree/left" "$bin" --apply-patch "$tree/tree.patch" "$data/work") MiB," \
  "git apply $(peak "$tree/left" git -C "$data/work" apply -p1 "$tree/tree.patch") MiB," \
  "patch $(peak "$tree/left" patch -s -p1 -d "$data/work" -i "$tree/tree.patch") MiB"

echo "== 2. one file of 1,000,000 lines, $(wc -c < "$lines/old.txt") bytes, 37 lines added at its top"
describe "$lines/lines.patch"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/lines-results.json" \
  --prepare "cp $lines/shifted.txt $data/target.txt" \
  -n quorvel "$bin --apply-patch $lines/lines.patch $data/target.txt" \
  -n "patch" "patch -s $data/target.txt -i $lines/lines.patch" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$data/lines-results.json"
mkdir -p "$data/one" && cp "$lines/shifted.txt" "$data/one/target.txt"
echo "peak memory: quorvel $(peak "$data/one" "$bin" --apply-patch "$lines/lines.patch" "$data/work/target.txt") MiB," \
  "patch $(peak "$data/one" patch -s "$data/work/target.txt" -i "$lines/lines.patch") MiB"

echo "== 3. the tree of 1 with CRLF line endings, the LF patch"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/crlf-results.json" \
  --prepare "rm -rf $data/work && cp -r $crlf $data/work" \
  -n quorvel "$bin --apply-patch $tree/tree.patch $data/work" >/dev/null
python3 "$root/bench/hyperfine_ratios.py" "$data/crlf-results.json"
echo "peak memory: quorvel $(peak "$crlf" "$bin" --apply-patch "$tree/tree.patch" "$data/work") MiB"
