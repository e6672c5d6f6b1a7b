#!/usr/bin/env bash
# Times the three-way line merge, from the process start to the last byte written, against the
# usual tools on the same files, with hyperfine medians and their spread (outputs to a file or
# /dev/null):
# - scattered (bench/generate_merge.py): a base of 1,000,000 lines (38 MB), ours and theirs with
#   1,000 scattered one-line changes each, 20 of them on the same lines (conflicts);
# - clustered, a shape the merge was not tuned on: 200,000 CR LF lines, changes in runs of 5 to
#   50 lines, half of theirs' runs on ours' runs, changing other words.
# `quorvel --merge` (which writes and reads back its output file) and `quorvel -m` against
# `git merge-file -p` (goal at most 0.7x) and `diff3 -m` (goal at most 1.0x), then the peak
# memory of each (goal at most 256 MB for quorvel) and the conflicts each leaves.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps installs it)" >&2; exit 1; }
command -v git >/dev/null || { echo "git is missing (scripts/install-deps installs it)" >&2; exit 1; }
command -v diff3 >/dev/null || { echo "diff3 is missing (Debian's diffutils)" >&2; exit 1; }
data="$root/bench/data"
bin="$root/build/release/quorvel"
runs="${QUORVEL_BENCH_RUNS:-10}"

for shape in scattered clustered; do
  dir="$data/merge-$shape"
  [ -f "$dir/theirs.txt" ] || python3 "$root/bench/generate_merge.py" "$dir" "$shape"
  cd "$dir"
  # Every tool exits 1 when conflicts remain: -i keeps hyperfine going.
  hyperfine -i --warmup 1 --runs "$runs" --export-json "$data/line-merge-$shape.json" \
    --prepare "cp ours.txt out.txt" \
    -n quorvel-merge "$bin --merge base.txt ours.txt theirs.txt --output out.txt" \
    -n quorvel-m "$bin -m ours.txt base.txt theirs.txt > /dev/null" \
    -n git-merge-file "git merge-file -p ours.txt base.txt theirs.txt > /dev/null" \
    -n diff3-m "diff3 -m ours.txt base.txt theirs.txt > /dev/null" >/dev/null
  peaks=()
  cp ours.txt out.txt
  for command in "$bin --merge base.txt ours.txt theirs.txt --output out.txt" "$bin -m ours.txt base.txt theirs.txt" \
                 "git merge-file -p ours.txt base.txt theirs.txt" "diff3 -m ours.txt base.txt theirs.txt"; do
    /usr/bin/time -f '%M' -o "$data/line-merge-peak.txt" $command >/dev/null 2>&1 || true
    peaks+=("$(tail -1 "$data/line-merge-peak.txt")")
  done
  conflicts=()
  cp ours.txt out.txt
  "$bin" --merge base.txt ours.txt theirs.txt --output out.txt >/dev/null || true
  conflicts+=("$(grep -c '^<<<<<<<' out.txt || true)")
  conflicts+=("$( ("$bin" -m ours.txt base.txt theirs.txt || true) | grep -c '^<<<<<<<' || true)")
  conflicts+=("$( (git merge-file -p ours.txt base.txt theirs.txt || true) | grep -c '^<<<<<<<' || true)")
  conflicts+=("$( (diff3 -m ours.txt base.txt theirs.txt || true) | grep -c '^<<<<<<<' || true)")
  rm -f out.txt
  python3 - "$data/line-merge-$shape.json" "$shape" "${peaks[@]}" "${conflicts[@]}" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
shape, peaks, conflicts = sys.argv[2], sys.argv[3:7], sys.argv[7:11]
names = ["quorvel-merge", "quorvel-m", "git-merge-file", "diff3-m"]
print(f"{shape}:")
for name, peak, count in zip(names, peaks, conflicts):
    r = results[name]
    print(f"  {name}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f}, "
          f"stddev {r['stddev']:.3f}); peak {int(peak) / 1024:.0f} MiB; {count} conflicts")
for ours in ("quorvel-merge", "quorvel-m"):
    for peer, goal in (("git-merge-file", 0.7), ("diff3-m", 1.0)):
        print(f"  {ours} / {peer}: {results[ours]['median'] / results[peer]['median']:.2f} (goal at most {goal})")
PY
done
