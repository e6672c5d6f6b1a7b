#!/usr/bin/env bash
# Times fingerprints against sha256sum: one 1 GiB file (the same bytes digested), and a folder of
# 100,000 small files against `find | xargs sha256sum` over it. Inputs are made under bench/data/
# once; medians and ratios via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release fingerprint_bench >/dev/null
data="$root/bench/data"
mkdir -p "$data"
big="$data/fingerprint-1gib.bin"
tree="$data/fingerprint-tree"
[ -f "$big" ] || head -c 1073741824 /dev/urandom >"$big"
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for folder in range(100):
    path = os.path.join(root, f"folder-{folder:03}")
    os.makedirs(path)
    for file in range(1000):
        with open(os.path.join(path, f"file-{file:04}.txt"), "w") as out:
            out.write(f"file {folder} {file}\n" * (1 + file % 7))
open(os.path.join(root, ".complete"), "w").close()
PY
fi
bin="$root/build/release/bench/fingerprint_bench"
"$bin" "$big" "$tree"
runs="${QUORVEL_BENCH_RUNS:-5}"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/fingerprint-file.json" \
  -n quorvel-file "$bin $big" -n sha256sum-file "sha256sum $big"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/fingerprint-tree.json" \
  -n quorvel-tree "$bin $tree" -n sha256sum-tree "find $tree -type f -print0 | xargs -0 sha256sum >/dev/null"
python3 "$root/bench/hyperfine_ratios.py" "$data/fingerprint-file.json" "$data/fingerprint-tree.json"
