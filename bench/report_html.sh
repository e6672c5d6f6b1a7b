#!/usr/bin/env bash
# HTML report of two texts: `quorvel A B --report r.html` against the plain comparison
# `quorvel A B` and against the peer that draws the same page, `git diff --no-index` piped into
# `diff2html -s side -d word -f html` (diff2html-cli 5.2.15, npm, installed here under the
# git-ignored bench/data/npm-report). Two pairs from bench/generate_report_texts.py: 100,000 lines
# with 1 % of the lines edited, removed or inserted (the shape the report was tuned on), and 20,000
# long lines with every third changed in a few words (not tuned on). Hyperfine medians with their
# spread, ratios, and the peak memory of one run of each command.
# QUORVEL_BENCH_RUNS sets hyperfine's runs (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
data="$root/bench/data"
npm_folder="$data/npm-report"
mkdir -p "$data"
if [ ! -x "$npm_folder/node_modules/.bin/diff2html" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent diff2html-cli@5.2.15)
fi
[ -f "$data/lines-report-left.txt" ] || {
  python3 "$root/bench/generate_report_texts.py" "$data/report-texts"
  for shape in lines words; do
    mv "$data/report-texts/$shape-left.txt" "$data/$shape-report-left.txt"
    mv "$data/report-texts/$shape-right.txt" "$data/$shape-report-right.txt"
  done
}
bin="$root/build/release/quorvel"
d2h="$npm_folder/node_modules/.bin/diff2html"
runs="${QUORVEL_BENCH_RUNS:-10}"
cd "$data"
for shape in lines words; do
  left="$shape-report-left.txt"
  right="$shape-report-right.txt"
  ls -l "$left" "$right"
  report_run="$bin $left $right --report $shape-report.html > /dev/null"
  plain_run="$bin $left $right > /dev/null"
  peer_run="git diff --no-index $left $right | $d2h -i stdin -s side -d word -f html -F $shape-peer.html"
  hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/report-html-$shape.json" \
    -n "quorvel-report-$shape" "$report_run" \
    -n "quorvel-plain-$shape" "$plain_run" \
    -n "git-diff2html-$shape" "$peer_run"
  python3 "$root/bench/hyperfine_ratios.py" "$data/report-html-$shape.json"
  for run in "$report_run" "$plain_run"; do
    /usr/bin/time -f "peak %M KB: ${run%% >*}" bash -c "$run" 2>&1 | tail -1
  done
  # The peer's peak is its heaviest process, node.
  git diff --no-index "$left" "$right" > "$shape.diff" || true
  /usr/bin/time -f "peak %M KB: diff2html of $shape" "$d2h" -i file -s side -d word -f html -F "$shape-peer.html" \
    -- "$shape.diff" 2>&1 | tail -1
  ls -l "$shape-report.html" "$shape-peer.html"
done
