#!/usr/bin/env bash
# Times the scan of both sides of a folder comparison: two trees of FILES files (default 100,000)
# in FILES/10 folders, against `find L R -printf '%s %T@ %p\n'` (goal: at most half its time),
# and with gitignore rules against `git ls-files -o --exclude-standard` in a git-initialised copy
# (goal: no slower; both sides are the one git-initialised tree, so git runs twice). Peak memory per entry is printed by the scan (goal: at most 1 KiB).
# Inputs are made under bench/data/ once; medians and ratios via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${QUORVEL_BENCH_FILES:-100000}"
"$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-3}" folder_scan_bench >/dev/null
data="$root/bench/data"
mkdir -p "$data"
make_tree() {
  local tree="$1" seed="$2"
  [ -f "$tree/.complete" ] && return
  rm -rf "$tree"
  python3 - "$tree" "$files" "$seed" <<'PY'
import os, sys
root, files, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
folders = max(files // 10, 1)
for folder in range(folders):
    path = os.path.join(root, f"d{folder % 100:02}", f"folder-{folder:05}")
    os.makedirs(path, exist_ok=True)
    for file in range(10):
        name = f"file-{file}.log" if file == 9 else f"file-{file}.txt"
        with open(os.path.join(path, name), "w") as out:
            out.write(f"{seed} {folder} {file}\n")
    if folder % 100 == 0:
        with open(os.path.join(path, ".gitignore"), "w") as out:
            out.write("*.log\n!file-9.log\nbuild/\n")
with open(os.path.join(root, ".gitignore"), "w") as out:
    out.write("*.tmp\n/d99/\n")
open(os.path.join(root, ".complete"), "w").close()
PY
}
left="$data/folder-scan-$files-left"
right="$data/folder-scan-$files-right"
make_tree "$left" 1
make_tree "$right" 2
if [ ! -d "$right/.git" ]; then
  git -C "$right" init -q . && git -C "$right" config user.email bench@example.invalid
fi
bin="$root/build/release/bench/folder_scan_bench"
"$bin" "$left" "$right"
"$bin" --gitignore "$right" "$right"
runs="${QUORVEL_BENCH_RUNS:-5}"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/folder-scan.json" \
  -n quorvel-scan-both "$bin $left $right" -n find "find $left $right -printf '%s %T@ %p\n' >/dev/null"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/folder-scan-gitignore.json" \
  -n quorvel-scan-gitignore "$bin --gitignore $right $right" \
  -n git-ls-files-twice "git -C $right ls-files -o --exclude-standard >/dev/null; git -C $right ls-files -o --exclude-standard >/dev/null"
python3 "$root/bench/hyperfine_ratios.py" "$data/folder-scan.json" "$data/folder-scan-gitignore.json"
