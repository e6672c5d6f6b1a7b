#!/usr/bin/env bash
# Peak memory and time (median of 3) of `quorvel A B --format json` on pairs of archives of 100,000
# small text members in nested folders, 1% changed, as ZIP, tar.gz, 7z and RAR, against the goals
# (160 MB; 256 MB for 7z). Inputs are made under bench/data/archive-memory/ once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
q="$root/build/release/quorvel"
data="$root/bench/data/archive-memory"
mkdir -p "$data"
if [ ! -f "$data/.complete" ]; then
  python3 - "$data" "$root/tests/cli" <<'PY'
import io, random, sys, tarfile, zipfile
from pathlib import Path
sys.path.insert(0, sys.argv[2])
import rar_fixtures
root = Path(sys.argv[1])
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
def content(n, side):
    rng = random.Random(n)
    lines = [" ".join(rng.choice(words) for _ in range(4)) for _ in range(rng.randint(40, 80))]
    if side == "b" and n % 100 == 0:
        lines[0] = "changed " + lines[0]
    return ("\n".join(lines) + "\n").encode()
for side in "ab":
    items = []
    with zipfile.ZipFile(root / f"texts-{side}.zip", "w", zipfile.ZIP_DEFLATED) as z, \
         tarfile.open(root / f"texts-{side}.tar.gz", "w:gz") as t:
        for n in range(100_000):
            name = f"folder-{n // 1000:03}/sub-{n % 7}/file-{n % 1000:04}.txt"
            body = content(n, side)
            z.writestr(name, body)
            info = tarfile.TarInfo(name)
            info.size = len(body)
            t.addfile(info, io.BytesIO(body))
            items.append(rar_fixtures.Item("file", name, body, None))
    (root / f"texts-{side}.rar").write_bytes(rar_fixtures.rar5_volumes(items, 1, False)[0])
PY
  for side in a b; do
    rm -rf "$data/tree-$side" && mkdir "$data/tree-$side"
    (cd "$data/tree-$side" && unzip -q "$data/texts-$side.zip" && 7z a -bd -m0=LZMA2 -ms=on "$data/texts-$side.7z" . >/dev/null)
    rm -rf "$data/tree-$side"
  done
  touch "$data/.complete"
fi
median() { sort -n | sed -n 2p; }
for kind in zip tar.gz 7z rar; do
  goal=160; [ "$kind" = 7z ] && goal=256
  runs="$(for run in 1 2 3; do
    /usr/bin/time -f "%M %e" "$q" "$data/texts-a.$kind" "$data/texts-b.$kind" --format json 2>&1 >/dev/null | tail -1
  done)"
  kib="$(cut -d' ' -f1 <<<"$runs" | median)"
  seconds="$(cut -d' ' -f2 <<<"$runs" | median)"
  echo "$kind: peak $((kib / 1024)) MB (goal $goal MB), median ${seconds} s"
done
