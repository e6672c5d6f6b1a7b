#!/usr/bin/env bash
# Generates a ~100 MB JSON document under bench/data/ and times reading it into the data tree
# (and writing it back) against Python's json.load on the same file. Medians via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release json_roundtrip >/dev/null
data="$root/bench/data"
mkdir -p "$data"
file="$data/document.json"
[ -f "$file" ] || python3 "$root/bench/generate_json.py" "$file" "${QUORVEL_BENCH_MB:-100}"
ls -l "$file"
bin="$root/build/release/bench/json_roundtrip"
"$bin" "$file" roundtrip
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" --export-json "$data/results.json" \
  -n quorvel-read "$bin $file read" \
  -n quorvel-read-and-write "$bin $file roundtrip" \
  -n python-json-load "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' $file"
python3 - "$data/results.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"{r['command']}: median {r['median']:.3f} s (user {r['user']:.3f} s)")
PY
