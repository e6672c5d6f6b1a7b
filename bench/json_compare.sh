#!/usr/bin/env bash
# Compares two ~100 MB JSON documents that differ in about 4,000 numbers, with the JSON comparison
# (bench/json_compare, which writes the differences as the result document holds them), against
# jsondiffpatch (npm, installed under bench/data/npm) and Python reading both and comparing with ==.
# Medians via hyperfine; peak memory of one run of each via /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 json_compare >/dev/null
data="$root/bench/data"
mkdir -p "$data"
left="$data/document.json"
right="$data/document-changed.json"
mb="${QUORVEL_BENCH_MB:-100}"
[ -f "$left" ] || python3 "$root/bench/generate_json.py" "$left" "$mb"
[ -f "$right" ] || python3 "$root/bench/generate_json.py" "$right" "$mb" changed
npm_folder="$data/npm"
if [ ! -d "$npm_folder/node_modules/jsondiffpatch" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent jsondiffpatch)
fi
ls -l "$left" "$right"
bin="$root/build/release/bench/json_compare"
node_run="node --max-old-space-size=16000 $root/bench/jsondiffpatch_compare.mjs $npm_folder $left $right $data/jsondiffpatch.out"
python_run="python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); b=json.load(open(sys.argv[2])); print(a == b)' $left $right"
for run in "$bin $left $right $data/quorvel.out" "$node_run" "$python_run"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run%% *}" bash -c "$run" >/dev/null || true
done
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" -i --export-json "$data/compare-results.json" \
  -n quorvel "$bin $left $right $data/quorvel.out" \
  -n jsondiffpatch "$node_run" \
  -n python-equality "$python_run"
python3 - "$data/compare-results.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, r in results.items():
    print(f"{name}: median {r['median']:.3f} s (user {r['user']:.3f} s)")
q = results["quorvel"]["median"]
for peer in ("jsondiffpatch", "python-equality"):
    print(f"quorvel / {peer}: {q / results[peer]['median']:.2f}x")
PY
