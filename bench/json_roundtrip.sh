#!/usr/bin/env bash
# Generates a ~100 MB JSON document under bench/data/ and times reading it into the data tree
# (and writing it back) against Python's json.load on the same file. Medians via hyperfine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 json_roundtrip >/dev/null
data="$root/bench/data"
mkdir -p "$data"
file="$data/document.json"
[ -f "$file" ] || python3 "$root/bench/generate_json.py" "$file" "${QUORVEL_BENCH_MB:-100}"
ls -l "$file"
bin="$root/build/release/bench/json_roundtrip"
"$bin" "$file" roundtrip
# Peak memory of reading (the file's text included), against the file's size.
/usr/bin/time -f "%M" -o "$data/read-peak.txt" "$bin" "$file" read 2>/dev/null
python3 -c 'import os,sys; kb=int(open(sys.argv[1]).read().split()[-1]); size=os.path.getsize(sys.argv[2]); print(f"read peak {kb/1024:.0f} MiB, {kb*1024/size:.2f}x the file")' "$data/read-peak.txt" "$file"
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" --export-json "$data/results.json" \
  -n quorvel-read "$bin $file read" \
  -n quorvel-read-and-write "$bin $file roundtrip" \
  -n python-json-load "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' $file"
python3 - "$data/results.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, r in results.items():
    print(f"{name}: median {r['median']:.3f} s (user {r['user']:.3f} s)")
print(f"quorvel-read / python-json-load: {results['quorvel-read']['median'] / results['python-json-load']['median']:.2f}x")
PY
