#!/usr/bin/env bash
# Times syntax colouring of every line of a 100,000-line C++ file and of a 50 MB JSON document
# (generated under bench/data/) against `batcat --color=always --style=plain` on the same files.
# Installs Debian's bat for the comparison if it is missing. Medians via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release highlight_bench >/dev/null
if ! command -v batcat >/dev/null; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -qq bat
fi
data="$root/bench/data"
mkdir -p "$data"
[ -f "$data/code.cpp" ] && [ -f "$data/document.json" ] ||
  python3 "$root/bench/generate_highlight_inputs.py" "$data/code.cpp" "$data/document.json"
bin="$root/build/release/bench/highlight_bench"
# The fast search must colour exactly as every pattern's own search does.
"$bin" --check "$data/code.cpp"
for file in code.cpp document.json; do
  hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-3}" --export-json "$data/highlight-$file.json" \
    -n "quorvel $file" "$bin $data/$file > /dev/null" \
    -n "batcat $file" "batcat --color=always --style=plain $data/$file > /dev/null"
  python3 - "$data/highlight-$file.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f"{r['command']}: median {r['median']:.2f} s")
print(f"ratio quorvel / batcat: {results[0]['median'] / results[1]['median']:.2f}")
PY
done
