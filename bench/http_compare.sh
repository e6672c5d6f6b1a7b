#!/usr/bin/env bash
# Compares two generated raw HTTP responses with ~50 MB JSON bodies differing in ~1,000 numbers
# with `quorvel --mode http --format json` against python3 splitting each at the blank line and
# comparing json.loads of both bodies with ==. Medians via hyperfine; peak memory of one run of
# each via /usr/bin/time. QUORVEL_BENCH_MB scales the bodies, QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
mb="${QUORVEL_BENCH_MB:-50}"
left="$data/response-$mb.http"
right="$data/response-$mb-changed.http"
[ -f "$left" ] || python3 "$root/bench/generate_http.py" "$left" "$mb"
[ -f "$right" ] || python3 "$root/bench/generate_http.py" "$right" "$mb" changed
ls -l "$left" "$right"
bin="$root/build/release/quorvel"
quorvel_run="$bin --mode http --format json $left $right"
body="import json,sys; b=lambda p: json.loads(open(p, newline='').read().split('\\r\\n\\r\\n', 1)[1])"
peer_run="python3 -c \"$body; print(b(sys.argv[1]) == b(sys.argv[2]))\" $left $right"
for run in "$quorvel_run" "$peer_run"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run:0:60}" bash -c "$run" >/dev/null || true
done
runs="${QUORVEL_BENCH_RUNS:-3}"
hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/http-compare.json" \
  -n quorvel "$quorvel_run" -n python-equality "$peer_run"
python3 "$root/bench/hyperfine_ratios.py" "$data/http-compare.json"
