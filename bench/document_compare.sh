#!/usr/bin/env bash
# Compares two generated 500-page Word documents (5,000 paragraphs of six runs, a table, 42
# comments, 17 links, 21 pictures; 200 paragraphs and one comment, link and picture changed) with
# `quorvel --format json` against `pandoc -t plain` of both and `diff`, and against python-docx
# paragraphs and difflib (/usr/bin/python3). Peers that are not installed are left out. Medians via
# hyperfine; peak memory of one run of each via /usr/bin/time. QUORVEL_BENCH_PARAGRAPHS scales the
# documents, QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
paragraphs="${QUORVEL_BENCH_PARAGRAPHS:-5000}"
left="$data/document-$paragraphs.docx"
right="$data/document-$paragraphs-changed.docx"
[ -f "$left" ] || python3 "$root/bench/generate_docx.py" "$left" "$paragraphs"
[ -f "$right" ] || python3 "$root/bench/generate_docx.py" "$right" "$paragraphs" changed
ls -l "$left" "$right"
bin="$root/build/release/quorvel"
names=(-n quorvel "$bin --format json $left $right")
runs_to_time=("$bin --format json $left $right")
if command -v pandoc >/dev/null; then
  pandoc_run="diff <(pandoc -t plain $left) <(pandoc -t plain $right)"
  names+=(-n pandoc-diff "bash -c '$pandoc_run'")
  runs_to_time+=("$pandoc_run")
fi
if /usr/bin/python3 -c "import docx" 2>/dev/null; then
  docx_run="/usr/bin/python3 $root/bench/docx_paragraphs.py $left $right"
  names+=(-n python-docx-difflib "$docx_run")
  runs_to_time+=("$docx_run")
fi
for run in "${runs_to_time[@]}"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run:0:60}" bash -c "$run" >/dev/null || true
done
runs="${QUORVEL_BENCH_RUNS:-5}"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/document-compare.json" "${names[@]}"
python3 "$root/bench/hyperfine_ratios.py" "$data/document-compare.json"
