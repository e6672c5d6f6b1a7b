#!/usr/bin/env bash
# The merge by data against the layout-keeping Python editors on the 1 MB triples of
# bench/data_merge_config.sh (generated here when missing): python3-tomlkit doing the TOML merge
# (load the three, set theirs' changes into ours, dump), and python3-ruamel.yaml round-tripping
# ours alone (load, dump) for YAML. One timed run each (the peers take tens of seconds), with peak
# memory; `quorvel --merge` is timed with hyperfine on the same files.
#   bench/data_merge_peers.sh [MB]   (default 1)
# Goals: at most 0.01x tomlkit on TOML, 0.02x ruamel.yaml on YAML.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps installs it)" >&2; exit 1; }
peer_python=/usr/bin/python3  # the Debian interpreter, which the Debian packages serve
"$peer_python" -c 'import tomlkit, ruamel.yaml' 2>/dev/null || {
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends -qq python3-tomlkit python3-ruamel.yaml >/dev/null
}
mb="${1:-1}"
data="$root/bench/data/merge-config"
bin="$root/build/release/quorvel"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
toml="$data/toml-$mb"
yaml="$data/yaml-$mb"
mkdir -p "$toml" "$yaml"
[ -f "$toml/theirs.toml" ] || {
  python3 "$root/bench/generate_config.py" toml "$toml/base.toml" "$mb"
  python3 "$root/bench/generate_config.py" toml "$toml/ours.toml" "$mb" changed
  python3 "$root/bench/generate_config.py" toml "$toml/theirs.toml" "$mb" theirs
}
[ -f "$yaml/theirs.yaml" ] || {
  python3 "$root/bench/generate_yaml.py" "$yaml/base.yaml" "$mb" - plain
  python3 "$root/bench/generate_yaml.py" "$yaml/ours.yaml" "$mb" changed plain
  python3 "$root/bench/generate_yaml.py" "$yaml/theirs.yaml" "$mb" theirs plain
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/tomlkit_merge.py" <<'PY'
import sys
import tomlkit

def merge(base, ours, theirs):
    # Theirs' changes set into ours, key by key and item by item.
    if isinstance(theirs, dict) and isinstance(base, dict) and isinstance(ours, dict):
        for key in list(theirs.keys()):
            if key not in base:
                ours[key] = theirs[key]
            elif theirs[key] != base[key]:
                if key in ours and not merge(base[key], ours[key], theirs[key]):
                    ours[key] = theirs[key]
        for key in list(base.keys()):
            if key not in theirs and key in ours:
                del ours[key]
        return True
    if isinstance(theirs, list) and isinstance(base, list) and isinstance(ours, list) and \
            len(theirs) == len(base) == len(ours):
        for i, item in enumerate(theirs):
            if item != base[i] and not merge(base[i], ours[i], item):
                ours[i] = item
        return True
    return False

base, ours, theirs, out = sys.argv[1:5]
load = lambda p: tomlkit.parse(open(p, encoding="utf-8").read())
b, o, t = load(base), load(ours), load(theirs)
merge(b, o, t)
open(out, "w", encoding="utf-8").write(tomlkit.dumps(o))
PY
cat > "$work/ruamel_round_trip.py" <<'PY'
import sys
from ruamel.yaml import YAML
yaml = YAML()
with open(sys.argv[1], encoding="utf-8") as f:
    doc = yaml.load(f)
with open(sys.argv[2], "w", encoding="utf-8") as f:
    yaml.dump(doc, f)
PY
peer() {  # name, then the command; prints seconds and peak MiB of one run
  local name="$1"
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
  read -r seconds peak < "$work/time.txt"
  echo "$name: one run $seconds s; peak $((peak / 1024)) MiB"
  echo "$seconds" > "$work/$name.seconds"
}
ours() {  # kind, folder
  hyperfine -i --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" --export-json "$work/$1.json" \
    -n "quorvel-merge-$1" "$bin --merge $2/base.$1 $2/ours.$1 $2/theirs.$1 --output $work/out.$1" >/dev/null
  /usr/bin/time -f '%M' -o "$work/peak.txt" "$bin" --merge "$2/base.$1" "$2/ours.$1" "$2/theirs.$1" --output "$work/out.$1" >/dev/null || true
  python3 - "$work/$1.json" "$(tail -1 "$work/peak.txt")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"{r['command']}: median {r['median']:.3f} s (min {r['min']:.3f}, max {r['max']:.3f}); peak {int(sys.argv[2]) // 1024} MiB")
open(sys.argv[1] + ".median", "w").write(str(r["median"]))
PY
}
echo "== TOML, $mb MB"
ours toml "$toml"
peer tomlkit-merge "$peer_python" "$work/tomlkit_merge.py" "$toml/base.toml" "$toml/ours.toml" "$toml/theirs.toml" "$work/tomlkit.toml"
python3 -c "import sys; print(f'quorvel-merge / tomlkit-merge: {float(open(sys.argv[1]).read()) / float(open(sys.argv[2]).read()):.4f} (goal at most 0.01)')" \
  "$work/toml.json.median" "$work/tomlkit-merge.seconds"
echo "== YAML, $mb MB"
ours yaml "$yaml"
peer ruamel-round-trip "$peer_python" "$work/ruamel_round_trip.py" "$yaml/ours.yaml" "$work/ruamel.yaml"
python3 -c "import sys; print(f'quorvel-merge / ruamel-round-trip: {float(open(sys.argv[1]).read()) / float(open(sys.argv[2]).read()):.4f} (goal at most 0.02)')" \
  "$work/yaml.json.median" "$work/ruamel-round-trip.seconds"
