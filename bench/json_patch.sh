#!/usr/bin/env bash
# The JSON Patch of the JSON benchmark's two ~100 MB documents (about 4,000 numbers differ): quorvel
# --format json-patch against Python reading both and making the patch with jsonpatch.make_patch
# (Debian's python3-jsonpatch). Goal: at most 0.25x Python's median, and no more peak memory.
# QUORVEL_BENCH_MB scales the documents down; QUORVEL_BENCH_RUNS sets hyperfine's runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps"
"$root/scripts/build" release -j3 quorvel >/dev/null
mb="${QUORVEL_BENCH_MB:-100}"
data="$root/bench/data"
mkdir -p "$data"
left="$data/document.json"
right="$data/document-changed.json"
if [ "$mb" != 100 ]; then
  left="$data/document-$mb.json"
  right="$data/document-changed-$mb.json"
fi
[ -f "$left" ] || python3 "$root/bench/generate_json.py" "$left" "$mb"
[ -f "$right" ] || python3 "$root/bench/generate_json.py" "$right" "$mb" changed
ls -l "$left" "$right"
quorvel_run="$root/build/release/quorvel --format json-patch $left $right > $data/quorvel.patch"
python_run="/usr/bin/python3 -c 'import json,sys,jsonpatch; a=json.load(open(sys.argv[1])); b=json.load(open(sys.argv[2])); open(sys.argv[3],\"w\").write(jsonpatch.make_patch(a,b).to_string())' $left $right $data/python.patch"
for run in "$quorvel_run" "$python_run"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run%% *}" bash -c "$run" || true
done
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" -i --export-json "$data/json-patch-results.json" \
  -n quorvel-json-patch "$quorvel_run" \
  -n python-jsonpatch "$python_run"
python3 "$root/bench/hyperfine_ratios.py" "$data/json-patch-results.json"
