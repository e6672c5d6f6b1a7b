#!/usr/bin/env bash
# Compares two generated ~50 MB YAML files (anchors, aliases, merge keys, 17-digit numbers, a few
# thousand changed values) with `quorvel --format json` against PyYAML's C loader reading both
# and comparing with == and against deepdiff of the loaded documents (Debian python3-yaml and
# python3-deepdiff, run by /usr/bin/python3); then reading alone (bench/config_read: one file into
# its data tree, as one side of a comparison reads it) against the C loader reading one file.
# Medians via hyperfine; peak memory of one run of each via /usr/bin/time. QUORVEL_BENCH_MB
# scales the files, QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for p in python3-yaml python3-deepdiff; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
    $sudo apt-get install -y --no-install-recommends -qq "$p"
  fi
done
"$root/scripts/build" release -j3 quorvel config_read >/dev/null
data="$root/bench/data"
mkdir -p "$data"
mb="${QUORVEL_BENCH_MB:-50}"
left="$data/document-$mb.yaml"
right="$data/document-$mb-changed.yaml"
[ -f "$left" ] || python3 "$root/bench/generate_yaml.py" "$left" "$mb"
[ -f "$right" ] || python3 "$root/bench/generate_yaml.py" "$right" "$mb" changed
ls -l "$left" "$right"
bin="$root/build/release/quorvel"
py=/usr/bin/python3
load="import yaml,sys; l=lambda p: yaml.load(open(p), Loader=yaml.CSafeLoader)"
quorvel_run="$bin --format json $left $right"
equality_run="$py -c '$load; print(l(sys.argv[1]) == l(sys.argv[2]))' $left $right"
deepdiff_run="$py -c '$load; from deepdiff import DeepDiff; print(len(DeepDiff(l(sys.argv[1]), l(sys.argv[2]))))' $left $right"
quorvel_read="$root/build/release/bench/config_read yaml $left"
loader_read="$py -c '$load; l(sys.argv[1])' $left"
for run in "$quorvel_run" "$equality_run" "$deepdiff_run"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run:0:60}" bash -c "$run" >/dev/null || true
done
runs="${QUORVEL_BENCH_RUNS:-3}"
hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/yaml-equality.json" \
  -n quorvel "$quorvel_run" -n pyyaml-equality "$equality_run"
hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/yaml-deepdiff.json" \
  -n quorvel "$quorvel_run" -n deepdiff "$deepdiff_run"
hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/yaml-reading.json" \
  -n quorvel-read "$quorvel_read" -n pyyaml-one-file "$loader_read"
python3 "$root/bench/hyperfine_ratios.py" "$data/yaml-equality.json" "$data/yaml-deepdiff.json" "$data/yaml-reading.json"
