#!/usr/bin/env bash
# A batch run of 1,000 small text pairs (one in three differs in a line) against a shell loop of
# `git diff --no-index --exit-code --quiet`, GNU parallel -j4 of it and a loop of `quorvel A B`;
# peak memory of the run at 1,000 and 10,000 cases; then 50 pairs of 5,000 lines each writing an
# HTML report, against a loop of git diff piped into diff2html-cli 5.2.15 (npm, installed under
# the git-ignored bench/data/npm-report by bench/report_html.sh's rule).
# QUORVEL_BENCH_RUNS sets hyperfine's runs (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
data="$root/bench/data/batch"
bin="$root/build/release/quorvel"
runs="${QUORVEL_BENCH_RUNS:-5}"
mkdir -p "$data"
[ -f "$data/manifest.yaml" ] || python3 "$root/bench/generate_batch_pairs.py" "$data"
[ -f "$data/ten/manifest.yaml" ] || python3 "$root/bench/generate_batch_pairs.py" "$data/ten" --cases 10000
npm_folder="$root/bench/data/npm-report"
if [ ! -x "$npm_folder/node_modules/.bin/diff2html" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent diff2html-cli@5.2.15)
fi
d2h="$npm_folder/node_modules/.bin/diff2html"
cd "$data"
loop='for i in $(seq 0 999); do git diff --no-index --exit-code --quiet pairs/$i.l.txt pairs/$i.r.txt; done; true'
parallel_run='seq 0 999 | parallel -j4 "git diff --no-index --exit-code --quiet pairs/{}.l.txt pairs/{}.r.txt"; true'
quorvel_loop="for i in \$(seq 0 999); do $bin pairs/\$i.l.txt pairs/\$i.r.txt >/dev/null; done; true"
peers=(-n git-diff-loop "$loop" -n quorvel-loop "$quorvel_loop")
# GNU parallel is measured when it is installed (Debian package parallel).
if command -v parallel >/dev/null; then peers+=(-n git-diff-parallel "$parallel_run"); fi
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/batch-run.json" \
  -n quorvel-batch "$bin --batch manifest.yaml >/dev/null" "${peers[@]}"
python3 "$root/bench/hyperfine_ratios.py" "$data/batch-run.json"
/usr/bin/time -f "peak %M KB: 1,000 cases" "$bin" --batch manifest.yaml >/dev/null 2>/tmp/batch-peak || true
tail -1 /tmp/batch-peak
/usr/bin/time -f "peak %M KB: 10,000 cases" "$bin" --batch ten/manifest.yaml >/dev/null 2>/tmp/batch-peak || true
tail -1 /tmp/batch-peak
mkdir -p out peer
report_loop="for i in \$(seq 0 49); do git diff --no-index big/\$i.l.txt big/\$i.r.txt | $d2h -i stdin -s side -d word -f html -F peer/\$i.html; done; true"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$data/batch-reports.json" \
  -n quorvel-batch-reports "$bin --batch reports.yaml >/dev/null" \
  -n git-diff2html-loop "$report_loop"
python3 "$root/bench/hyperfine_ratios.py" "$data/batch-reports.json"
