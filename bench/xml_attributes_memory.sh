#!/usr/bin/env bash
# Peak memory of an XML comparison of one element holding ATTRIBUTES attributes (default
# 2,000,000; goal: within 8 times the file's size) against a one-attribute file, less the peak of
# two one-attribute files, from /usr/bin/time; and of two such large files, every thousandth value
# changed. Two shapes: plain names (` a123="v45"`), and names under a declared prefix with values
# holding a character reference, which reading must rewrite (` p:a123="v&#65;45"`), so both are
# held while the tag is read. Measured on `quorvel` and on bench/xml_attributes_bench (the
# comparison alone, both texts held), or on the second only with QUORVEL_BENCH_ENGINE_ONLY=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/quorvel"
engine="$root/build/release/bench/xml_attributes_bench"
programs=("$engine")
if [ "${QUORVEL_BENCH_ENGINE_ONLY:-0}" = 1 ]; then
  "$root/scripts/build" release xml_attributes_bench >/dev/null
else
  "$root/scripts/build" release quorvel xml_attributes_bench >/dev/null
  programs=("$bin" "$engine")
fi
data="$root/bench/data"
mkdir -p "$data"
count="${QUORVEL_BENCH_ATTRIBUTES:-2000000}"
python3 - "$count" "$data" <<'PY'
import os, sys
n, data = int(sys.argv[1]), sys.argv[2]
def write(path, head, attribute):
    if os.path.exists(path):
        return
    with open(path + ".part", "w") as f:
        f.write(head)
        for i in range(n):
            f.write(attribute(i))
        f.write("/>\n")
    os.rename(path + ".part", path)
write(f"{data}/attributes-{n}-plain.xml", "<root", lambda i: f' a{i}="v{i % 97}"')
write(f"{data}/attributes-{n}-plain-changed.xml", "<root",
      lambda i: f' a{i}="v{(i % 97) + (1 if i % 1000 == 0 else 0)}"')
write(f"{data}/attributes-{n}-prefixed.xml", '<root xmlns:p="urn:example:attribute-memory"',
      lambda i: f' p:a{i}="v&#65;{i % 97}"')
open(f"{data}/attributes-one.xml", "w").write('<root a0="v0"/>\n')
open(f"{data}/attributes-one-changed.xml", "w").write('<root a0="v1"/>\n')
PY
peak_kib() {
  local out
  out=$(mktemp)
  /usr/bin/time -o "$out" -f '%M' "$@" >/dev/null 2>&1 || true
  tail -1 "$out"
  rm -f "$out"
}
one="$data/attributes-one.xml"
report() {  # label, peak KiB, base KiB, bytes
  python3 -c "import sys; k, b, s = map(int, sys.argv[2:5]); d = (k - b) * 1024; print(f'  {sys.argv[1]}: peak {k / 1024:.0f} MiB, {d / 1048576:.0f} MiB over two one-attribute files, {d / s:.1f} x {s / 1e6:.1f} MB')" "$@"
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for program in "${programs[@]}"; do
  echo "$(basename "$program"):"
  base=$(peak_kib "$program" "$one" "$data/attributes-one-changed.xml")
  for shape in plain prefixed; do
    file="$data/attributes-$count-$shape.xml"
    report "$shape against one attribute" "$(peak_kib "$program" "$file" "$one")" "$base" "$(stat -c %s "$file")"
  done
  file="$data/attributes-$count-plain.xml"
  report "plain against plain changed (both files)" \
    "$(peak_kib "$program" "$file" "$data/attributes-$count-plain-changed.xml")" "$base" "$(( $(stat -c %s "$file") * 2 ))"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
