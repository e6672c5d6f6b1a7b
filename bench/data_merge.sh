#!/usr/bin/env bash
# Times the merge by data of a 47 MB JSON triple (bench/generate_merge_triple.py), from the
# process start to the last byte written, against `git merge-file -p` on the same files, with
# hyperfine medians and their spread; then the peak memory of each and the conflicts each leaves.
# Goal: `quorvel --merge` at most 1.0x git merge-file, a clean merge, peak at most 640 MB.
# Then the second shapes (bench/generate_merge_shapes.py), not tuned on: the triple minified on one
# line, an unkeyed array with inserts at both ends, 10,000 arrays of 2,000 numbers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps installs it)" >&2; exit 1; }
command -v git >/dev/null || { echo "git is missing (scripts/install-deps installs it)" >&2; exit 1; }
data="$root/bench/data"
bin="$root/build/release/quorvel"
runs="${QUORVEL_BENCH_RUNS:-5}"
dir="$data/merge-triple"
[ -f "$dir/theirs.json" ] || python3 "$root/bench/generate_merge_triple.py" "$dir"
shapes="$data/merge-shapes"
[ -f "$shapes/numbers/theirs.json" ] || python3 "$root/bench/generate_merge_shapes.py" "$dir" "$shapes"
cd "$dir"
hyperfine -i --warmup 1 --runs "$runs" --export-json "$data/data-merge.json" \
  --prepare "cp ours.json out.json" \
  -n quorvel-merge "$bin --merge base.json ours.json theirs.json --output out.json" \
  -n git-merge-file "git merge-file -p ours.json base.json theirs.json > /dev/null" >/dev/null
cp ours.json out.json
/usr/bin/time -f '%M' -o "$data/data-merge-peak.txt" "$bin" --merge base.json ours.json theirs.json --output out.json || true
quorvel_peak="$(tail -1 "$data/data-merge-peak.txt")"
quorvel_conflicts="$(grep -c '^<<<<<<<' out.json || true)"
/usr/bin/time -f '%M' -o "$data/data-merge-peak.txt" git merge-file -p ours.json base.json theirs.json > out.json || true
git_peak="$(tail -1 "$data/data-merge-peak.txt")"
git_conflicts="$(grep -c '^<<<<<<<' out.json || true)"
rm -f out.json
python3 - "$data/data-merge.json" "$quorvel_peak" "$quorvel_conflicts" "$git_peak" "$git_conflicts" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, peak, count in (("quorvel-merge", sys.argv[2], sys.argv[3]), ("git-merge-file", sys.argv[4], sys.argv[5])):
    r = results[name]
    print(f"{name}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f}, stddev {r['stddev']:.3f}); "
          f"peak {int(peak) / 1024:.0f} MiB; {count} conflicts")
print(f"quorvel-merge / git-merge-file: {results['quorvel-merge']['median'] / results['git-merge-file']['median']:.2f} (goal at most 1.0)")
PY

for shape in minified unkeyed numbers; do
  cd "$shapes/$shape"
  hyperfine -i --runs "${QUORVEL_BENCH_SHAPE_RUNS:-3}" --export-json "$data/data-merge-$shape.json" \
    --prepare "cp ours.json out.json" \
    -n quorvel-merge "$bin --merge base.json ours.json theirs.json --output out.json" \
    -n git-merge-file "git merge-file -p ours.json base.json theirs.json > /dev/null" >/dev/null
  cp ours.json out.json
  /usr/bin/time -f '%M' -o "$data/data-merge-peak.txt" "$bin" --merge base.json ours.json theirs.json --output out.json >/dev/null || true
  peak="$(tail -1 "$data/data-merge-peak.txt")"
  rm -f out.json
  python3 - "$data/data-merge-$shape.json" "$shape" "$peak" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
q, g = results["quorvel-merge"], results["git-merge-file"]
print(f"{sys.argv[2]}: quorvel-merge median {q['median']:.3f} s (min {q['min']:.3f}, max {q['max']:.3f}), "
      f"peak {int(sys.argv[3]) / 1024:.0f} MiB; git-merge-file median {g['median']:.3f} s; ratio {q['median'] / g['median']:.2f}")
PY
done
