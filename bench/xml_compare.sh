#!/usr/bin/env bash
# Compares two generated XML catalogues of 85,000 keyed records (~22 MB, 425,001 elements each,
# about 300 changed elements) with `quorvel --format json` against python3-lxml parsing both
# files, and a smaller pair of the same generator against Debian's xmldiff
# (`--fast-match --ratio-mode faster`), which is too slow for the large pair. Medians via
# hyperfine; peak memory of one run of each via /usr/bin/time. QUORVEL_BENCH_RECORDS scales the
# large pair, QUORVEL_BENCH_SMALL_RECORDS the xmldiff pair (default 7,700 records, ~2 MB),
# QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for p in python3-lxml xmldiff; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
    $sudo apt-get install -y --no-install-recommends -qq "$p"
  fi
done
"$root/scripts/build" release -j3 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
records="${QUORVEL_BENCH_RECORDS:-85000}"
small="${QUORVEL_BENCH_SMALL_RECORDS:-7700}"
left="$data/catalog-$records.xml"
right="$data/catalog-$records-changed.xml"
small_left="$data/catalog-$small.xml"
small_right="$data/catalog-$small-changed.xml"
[ -f "$left" ] || python3 "$root/bench/generate_xml.py" "$left" "$records"
[ -f "$right" ] || python3 "$root/bench/generate_xml.py" "$right" "$records" changed
[ -f "$small_left" ] || python3 "$root/bench/generate_xml.py" "$small_left" "$small"
[ -f "$small_right" ] || python3 "$root/bench/generate_xml.py" "$small_right" "$small" changed
ls -l "$left" "$right" "$small_left" "$small_right"
bin="$root/build/release/quorvel"
py=/usr/bin/python3
quorvel_run="$bin --format json $left $right"
lxml_run="$py -c 'import sys; from lxml import etree; a = etree.parse(sys.argv[1]); b = etree.parse(sys.argv[2])' $left $right"
quorvel_small="$bin --format json $small_left $small_right"
xmldiff_small="xmldiff --fast-match --ratio-mode faster $small_left $small_right"
for run in "$quorvel_run" "$lxml_run" "$quorvel_small" "$xmldiff_small"; do
  /usr/bin/time -f "%e s, peak %M KB: ${run:0:70}" bash -c "$run" >/dev/null || true
done
runs="${QUORVEL_BENCH_RUNS:-3}"
hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/xml-lxml.json" \
  -n quorvel "$quorvel_run" -n lxml-parse-both "$lxml_run"
# The small pair takes quorvel a tenth of a second: warm the cache and take several runs.
hyperfine --warmup 1 --runs "$runs" -N -i --export-json "$data/xml-xmldiff.json" \
  -n quorvel "$quorvel_small" -n xmldiff "$xmldiff_small"
python3 "$root/bench/hyperfine_ratios.py" "$data/xml-lxml.json" "$data/xml-xmldiff.json"
