#!/usr/bin/env bash
# Times syntax colouring, with hyperfine medians and their spread (min, max):
# - the engine alone: every line of a 100,000-line C++ file and of a 50 MB JSON document
#   (generated under bench/data/) coloured by highlight_bench, against
#   `batcat --color=always --style=plain` on the same files, and the engine's time per line;
# - the whole coloured terminal diff (`quorvel A B --format terminal --color always`) of two
#   100,000-line C++ files with 5 changes spread through them (goal: at most 0.25x of 10.8 s and
#   17x the diff without colour), and with all 5 in the first 1,000 lines (goal: at most 0.05x of 10.8 s), against the same
#   diff without colour and against bat colouring both files (goal: at most 0.1x);
# - two 5,000-line files with a few changes, coloured against uncoloured (goal: at most 3x);
# - a second shape the colouring was not tuned on: Python pairs of 5,000 and 100,000 lines made
#   from this repository's own Python sources, coloured against uncoloured;
# - a third: the 100,000-line C++ pair whose changes open and close block comments, so that long
#   stretches parse differently on the two sides.
# Installs Debian's bat for the comparison if it is missing.
# QUORVEL_BENCH_RUNS sets hyperfine's runs (default 5); QUORVEL_BENCH_FILES the files the engine
# colours alone (default "code.cpp document.json"); QUORVEL_BENCH_BINARIES a folder holding another
# build's quorvel and highlight_bench to time instead of this tree's release build;
# QUORVEL_BENCH_BEFORE earlier builds' quorvel binaries (separated by spaces), whose coloured diffs
# are timed beside these;
# QUORVEL_BENCH_PAIRS the pairs to time (default all: "spread early small comments python-small
# python-large"); QUORVEL_BENCH_FILES="" leaves out the engine alone; QUORVEL_BENCH_CPUS the cores
# (default 0-3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binaries="${QUORVEL_BENCH_BINARIES:-}"
if [ -z "$binaries" ]; then
  "$root/scripts/build" release highlight_bench quorvel >/dev/null
fi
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
runs="${QUORVEL_BENCH_RUNS:-5}"
cpus="${QUORVEL_BENCH_CPUS:-0-3}"  # every command runs pinned to these cores
bin="${binaries:-$root/build/release/bench}/highlight_bench"
quorvel="${binaries:-$root/build/release}/quorvel"
# The fast search must colour exactly as every pattern's own search does.
"$bin" --check "$data/code.cpp"

for file in ${QUORVEL_BENCH_FILES-code.cpp document.json}; do
  lines=$(wc -l < "$data/$file")
  taskset -c "$cpus" hyperfine --warmup 1 --runs "$runs" --export-json "$data/highlight-$file.json" \
    -n "quorvel $file" "$bin $data/$file > /dev/null" \
    -n "batcat $file" "batcat --color=always --style=plain $data/$file > /dev/null" >/dev/null
  python3 "$root/bench/hyperfine_ratios.py" "$data/highlight-$file.json"
  python3 - "$data/highlight-$file.json" "$lines" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
n = int(sys.argv[2])
print(f"engine time per line: {r['median'] / n * 1e6:.2f} µs, user {r['user'] / n * 1e6:.2f} µs ({n} lines)")
PY
done

pair() {  # name lines changes placement
  [ -f "$data/diff-$1-b.cpp" ] ||
    python3 "$root/bench/generate_highlight_pairs.py" "$data/code.cpp" "$data/diff-$1-a.cpp" "$data/diff-$1-b.cpp" "$2" "$3" "$4"
}
pair spread 100000 5 spread
pair early 100000 5 early
pair small 5000 4 spread
[ -f "$data/diff-comments-b.cpp" ] ||
  python3 "$root/bench/generate_highlight_pairs.py" "$data/code.cpp" "$data/diff-comments-a.cpp" "$data/diff-comments-b.cpp" 100000 5 spread comments
[ -f "$data/code.py" ] || find "$root" -name '*.py' -not -path "$root/build/*" -not -path "$root/bench/data/*" |
  LC_ALL=C sort | xargs cat > "$data/code.py"
for shape in "python-small 5000 4" "python-large 100000 5"; do
  set -- $shape
  [ -f "$data/diff-$1-b.py" ] ||
    python3 "$root/bench/generate_highlight_pairs.py" "$data/code.py" "$data/diff-$1-a.py" "$data/diff-$1-b.py" "$2" "$3" spread
done
before="${QUORVEL_BENCH_BEFORE:-}"
for name in ${QUORVEL_BENCH_PAIRS:-spread early small comments python-small python-large}; do
  suffix=cpp
  case "$name" in python-*) suffix=py ;; esac
  a="$data/diff-$name-a.$suffix"
  b="$data/diff-$name-b.$suffix"
  commands=(-n "coloured $name" "$quorvel $a $b --format terminal --color always > /dev/null"
            -n "uncoloured $name" "$quorvel $a $b --format terminal --color never > /dev/null")
  for earlier in $before; do
    commands+=(-n "coloured $name, $earlier" "$earlier $a $b --format terminal --color always > /dev/null")
  done
  # bat's time depends on the files only: once is enough.
  if [ "$name" = spread ]; then
    commands+=(-n "batcat both $name" "batcat --color=always --style=plain $a $b > /dev/null")
  fi
  echo "rows shown ($name): $("$quorvel" "$a" "$b" --format terminal --color never | grep -vc '^\(@@\|---\|+++\|Quorvel\)' || true)"
  taskset -c "$cpus" hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/highlight-diff-$name.json" "${commands[@]}" >/dev/null
  python3 "$root/bench/hyperfine_ratios.py" "$data/highlight-diff-$name.json"
done
