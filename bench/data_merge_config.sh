#!/usr/bin/env bash
# Times the merge by data of YAML, TOML and INI triples (bench/generate_config.py: ours changes a
# value in every 150th record, theirs the line next to it, so the lines conflict and the data does
# not; bench/generate_yaml.py the same in every 331st record, plain YAML, and as a second shape
# "yaml-anchors", records that merge their defaults through anchors, aliases and merge keys)
# against `git merge-file -p` on the same files, with hyperfine medians and their spread, then the
# peak memory of each and the conflicts each leaves.
#   bench/data_merge_config.sh [MB ...]   (default 1 5)
# Goals: at most 2x git merge-file for TOML and INI, 3x for YAML, peak at most 128 MB.
# QUORVEL_BENCH_KINDS picks the kinds (default "yaml yaml-anchors toml ini").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps installs it)" >&2; exit 1; }
data="$root/bench/data/merge-config"
bin="$root/build/release/quorvel"
runs="${QUORVEL_BENCH_RUNS:-5}"
mkdir -p "$data"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 5)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for mb in "${sizes[@]}"; do
  for shape in ${QUORVEL_BENCH_KINDS:-yaml yaml-anchors toml ini}; do
    kind="${shape%%-*}"
    dir="$data/$shape-$mb"
    mkdir -p "$dir"
    [ -f "$dir/theirs.$kind" ] || case "$shape" in
      yaml | yaml-anchors)
        form=plain
        [ "$shape" = yaml ] || form=anchors
        python3 "$root/bench/generate_yaml.py" "$dir/base.$kind" "$mb" - "$form"
        python3 "$root/bench/generate_yaml.py" "$dir/ours.$kind" "$mb" changed "$form"
        python3 "$root/bench/generate_yaml.py" "$dir/theirs.$kind" "$mb" theirs "$form"
        ;;
      *)
        python3 "$root/bench/generate_config.py" "$kind" "$dir/base.$kind" "$mb"
        python3 "$root/bench/generate_config.py" "$kind" "$dir/ours.$kind" "$mb" changed
        python3 "$root/bench/generate_config.py" "$kind" "$dir/theirs.$kind" "$mb" theirs
        ;;
    esac
    cd "$dir"
    hyperfine -i --warmup 1 --runs "$runs" --export-json "$dir/times.json" \
      -n quorvel-merge "$bin --merge base.$kind ours.$kind theirs.$kind --output out.$kind" \
      -n git-merge-file "git merge-file -p ours.$kind base.$kind theirs.$kind > /dev/null" >/dev/null
    /usr/bin/time -f '%M' -o peak.txt "$bin" --merge "base.$kind" "ours.$kind" "theirs.$kind" --output "out.$kind" > summary.txt || true
    quorvel_peak="$(tail -1 peak.txt)"
    quorvel_conflicts="$(grep -c '^<<<<<<<' "out.$kind" || true)"
    /usr/bin/time -f '%M' -o peak.txt git merge-file -p "ours.$kind" "base.$kind" "theirs.$kind" > "out.$kind" || true
    git_peak="$(tail -1 peak.txt)"
    git_conflicts="$(grep -c '^<<<<<<<' "out.$kind" || true)"
    echo "== $shape, $mb MB: $(grep -h 'Merged by' summary.txt || echo 'no summary line')"
    goal=2.0
    [ "$kind" != yaml ] || goal=3.0
    python3 - "$dir/times.json" "$quorvel_peak" "$quorvel_conflicts" "$git_peak" "$git_conflicts" "$goal" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, peak, count in (("quorvel-merge", sys.argv[2], sys.argv[3]), ("git-merge-file", sys.argv[4], sys.argv[5])):
    r = results[name]
    print(f"{name}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f}, stddev {r['stddev']:.3f}); "
          f"peak {int(peak) / 1024:.0f} MiB; {count} conflicts")
print(f"quorvel-merge / git-merge-file: {results['quorvel-merge']['median'] / results['git-merge-file']['median']:.2f} (goal at most {sys.argv[6]})")
PY
    cd "$root"
  done
done
