#!/usr/bin/env bash
# Property lists: two generated ~50 MB XML lists and two ~15 MB binary ones (dates, data, reals,
# a few thousand values changed). Reading both (`quorvel` of each list against itself) against
# Python's plistlib loading both (/usr/bin/python3), then the whole comparison against plistlib
# loading both and comparing with ==. Medians via hyperfine; peak memory of one run of each via
# /usr/bin/time. QUORVEL_BENCH_MB scales the XML lists (the binary ones are 0.3 times that),
# QUORVEL_BENCH_RUNS the runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
mb="${QUORVEL_BENCH_MB:-50}"
binary_mb=$(python3 -c "print($mb * 0.3)")
bin="$root/build/release/quorvel"
py=/usr/bin/python3
load="import plistlib,sys; l=lambda p: plistlib.load(open(p,'rb'))"
runs="${QUORVEL_BENCH_RUNS:-3}"
results=()
for form in xml binary; do
  size=$mb
  [ "$form" = binary ] && size=$binary_mb
  left="$data/list-$size.$form.plist"
  right="$data/list-$size-changed.$form.plist"
  [ -f "$left" ] || python3 "$root/bench/generate_plist.py" "$left" "$size" "$form"
  [ -f "$right" ] || python3 "$root/bench/generate_plist.py" "$right" "$size" "$form" changed
  ls -l "$left" "$right"
  quorvel_read="$bin --mode plist --format json $left $left"
  plistlib_read="$py -c \"$load; l(sys.argv[1]); l(sys.argv[2])\" $left $right"
  quorvel_run="$bin --mode plist --format json $left $right"
  equality_run="$py -c \"$load; print(l(sys.argv[1]) == l(sys.argv[2]))\" $left $right"
  for run in "$quorvel_run" "$equality_run"; do
    /usr/bin/time -f "%e s, peak %M KB: ${run:0:70}" bash -c "$run" >/dev/null || true
  done
  hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/plist-$form-reading.json" \
    -n quorvel-reading "$quorvel_read" -n plistlib-reading "$plistlib_read"
  hyperfine --warmup 0 --runs "$runs" -i --export-json "$data/plist-$form-comparison.json" \
    -n quorvel "$quorvel_run" -n plistlib-equality "$equality_run"
  results+=("$data/plist-$form-reading.json" "$data/plist-$form-comparison.json")
done
python3 "$root/bench/hyperfine_ratios.py" "${results[@]}"
