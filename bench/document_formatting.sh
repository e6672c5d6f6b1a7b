#!/usr/bin/env bash
# The formatting comparison of Word and OpenDocument texts. No command-line tool compares
# formatting, so the goal is a ratio to the same comparison without it: at most 1.3x, and a peak
# of at most 64 MB for the whole command.
# - Main shape: two Word documents made with python3-docx by bench/generate_docx.py (9,000
#   paragraphs, about 1.3 M characters, bold, italic and sized runs, headings, numbered and
#   bulleted lists; the right one toggles bold in every 97th paragraph, centres every 211th and
#   changes the text of every 401st).
# - Shapes it was not tuned on: the same texts as OpenDocument texts made with python3-odf with
#   one font change over 60 % of the paragraphs, and Word documents of 32-deep style chains and
#   1,000 numbering instances.
# For each pair: bench/document_formatting_bench (the whole comparison in process, and inside it
# both reads and the adding of the differences, with total / (total - formatting)); then
# `quorvel --format json` with hyperfine (median and spread) and its peak memory.
# QUORVEL_BENCH_PARAGRAPHS scales the documents, QUORVEL_BENCH_RUNS the runs (default 5); runs
# are pinned to 4 cores. python3-docx and python3-odf are installed when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${QUORVEL_BENCH_RUNS:-5}"
paragraphs="${QUORVEL_BENCH_PARAGRAPHS:-9000}"
pin="taskset -c 0-3"
for package in python3-docx python3-odf; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -qq "$package"
  fi
done
"$root/scripts/build" release document_formatting_bench quorvel >/dev/null
engine="$root/build/release/bench/document_formatting_bench"
bin="$root/build/release/quorvel"
data="$root/bench/data"
mkdir -p "$data"
peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }

for shape in formatting odt deep; do
  extension=docx
  [ "$shape" = odt ] && extension=odt
  left="$data/formatted-$shape-$paragraphs.$extension"
  right="$data/formatted-$shape-$paragraphs-changed.$extension"
  [ -f "$left" ] || /usr/bin/python3 "$root/bench/generate_docx.py" "$left" "$paragraphs" "$shape"
  [ -f "$right" ] || /usr/bin/python3 "$root/bench/generate_docx.py" "$right" "$paragraphs" "$shape" changed
  echo "== $shape: $(stat -c %s "$left") and $(stat -c %s "$right") bytes"
  $pin "$engine" "$left" "$right" "$runs"
  echo "peak memory, whole command: $(peak $pin "$bin" --format json "$left" "$right") KB"
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/document-formatting-$shape.json" \
    -n "quorvel-$shape" "$pin $bin --format json $left $right > /dev/null"
  python3 "$root/bench/hyperfine_ratios.py" "$data/document-formatting-$shape.json"
done
