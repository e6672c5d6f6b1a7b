#!/usr/bin/env bash
# Times the three-way folder command on generated triples (bench/generate_three_way.py), with
# hyperfine medians and their spread, and the peak memory of one run of each:
#   text:  10,000 text files of 50 lines in 100 folders; the left changes line 3 of every 10th
#          file, the right line 46 of every 10th and every 50th, both line 21 of every 500th
#          (20 conflicts).
#          `quorvel --three-way base left right --output out` (goal at most 0.1x the peer) and the
#          comparison alone (goal at most 0.05x) against the peer: a shell loop running
#          `git merge-file` per file into a fresh folder, after copying left's version. Peak
#          memory goal: 128 MB.
#   small: 100,000 files of 3 lines in 1,000 folders, 1% changed on one side or the other (a
#          shape the command was not tuned to); the merge and the comparison, no peer (its loop
#          would run 100,000 merges).
#   json:  200 JSON files of 1 MB, each changed on both sides in different objects; the merge
#          (by data) against the same peer loop.
# Inputs are made under bench/data/ once (about 90 MB, 1.2 GB of small files on disk, 600 MB).
# QUORVEL_BENCH_RUNS sets the runs of quorvel (default 5), QUORVEL_BENCH_PEER_RUNS the peer's
# (default 3), QUORVEL_BENCH_PARTS which shapes run (default "text small json").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${QUORVEL_BENCH_RUNS:-5}"
peer_runs="${QUORVEL_BENCH_PEER_RUNS:-3}"
parts="${QUORVEL_BENCH_PARTS:-text small json}"
command -v hyperfine >/dev/null || apt-get install -y --no-install-recommends hyperfine >/dev/null
command -v git >/dev/null || apt-get install -y --no-install-recommends git >/dev/null
# QUORVEL_BENCH_BINARY times another build of quorvel (the release build is made otherwise).
bin="${QUORVEL_BENCH_BINARY:-}"
if [ -z "$bin" ]; then
  QUORVEL_BUILD_DIR="$root/build/release" "$root/scripts/build" release -j"${QUORVEL_BUILD_JOBS:-2}" quorvel >/dev/null
  bin="$root/build/release/quorvel"
fi
data="$root/bench/data"
mkdir -p "$data"

triple() {  # SHAPE FILES -> the folder holding base/, left/ and right/, made once
  local out="$data/three-way-$1-$2"
  if [ ! -f "$out.complete" ]; then
    rm -rf "$out"
    python3 "$root/bench/generate_three_way.py" "$out" "$1" --files "$2"
    touch "$out.complete"
  fi
  echo "$out"
}

# The peer: left's version copied into a fresh folder, then git merge-file on every file.
peer="rm -rf peer && cp -r left peer && (cd base && find . -type f -print0 | while IFS= read -r -d '' f; do
  git merge-file -L left -L base -L right \"../peer/\$f\" \"\$f\" \"../right/\$f\" >/dev/null 2>&1 || true; done)"

peak() {  # NAME COMMAND...: one run's peak memory
  /usr/bin/time -f '%M' -o "$data/three-way-peak.txt" "${@:2}" >/dev/null 2>&1 || true
  echo "peak memory of $1: $(tail -1 "$data/three-way-peak.txt") KB"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for part in $parts; do
  case "$part" in
    text) dir="$(triple text 10000)" ;;
    small) dir="$(triple small 100000)" ;;
    json) dir="$(triple json 200)" ;;
    *) echo "unknown part $part" >&2; exit 2 ;;
  esac
  cd "$dir"
  # The merge exits 1 for its conflicts, the peer's loop 0: -i keeps hyperfine going.
  commands=(-n merge "$bin --three-way base left right --output out" -n compare "$bin --three-way base left right")
  if [ "$part" != small ]; then
    # The loop reads NUL-separated names, which only bash's read does: the default shell's read
    # fails at once and leaves a loop that merges nothing.
    hyperfine -i -S bash --runs "$peer_runs" --prepare "rm -rf peer" \
      --export-json "$data/three-way-$part-peer.json" -n peer "$peer" >/dev/null
  fi
  hyperfine -i --warmup 1 --runs "$runs" --prepare "rm -rf out" --export-json "$data/three-way-$part.json" \
    "${commands[@]}" >/dev/null
  rm -rf out peer
  echo "== $part ($(find base -type f | wc -l) files a side, load average $(cut -d' ' -f1-3 /proc/loadavg))"
  python3 "$root/bench/hyperfine_ratios.py" "$data/three-way-$part.json"
  if [ -f "$data/three-way-$part-peer.json" ] && [ "$part" != small ]; then
    python3 "$root/bench/hyperfine_ratios.py" "$data/three-way-$part-peer.json"
    python3 - "$data/three-way-$part.json" "$data/three-way-$part-peer.json" <<'PY'
import json, sys
ours = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
peer = json.load(open(sys.argv[2]))["results"][0]["median"]
for name, median in ours.items():
    print(f"ratio {name} / peer: {median / peer:.4f}")
PY
  fi
  peak merge "$bin" --three-way base left right --output out
  rm -rf out
  "$bin" --three-way base left right --output out | head -3 || true
  rm -rf out
  peak compare "$bin" --three-way base left right
done
