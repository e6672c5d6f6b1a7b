#!/usr/bin/env bash
# Times `quorvel --format json` on two RAR 5 archives of 100,000 text members (about 157 MB of
# text each, 1% changed), written stored by the case runner's RAR writer (nothing here writes
# compressed RAR), against extracting both into tmpfs and running `diff -rq`: with `bsdtar -xf`,
# and with `unar` when it is installed. Inputs are made under bench/data/ once; medians via
# hyperfine; peak memory of one quorvel run via /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
q="$root/build/release/quorvel"
data="$root/bench/data/archive-rar"
mkdir -p "$data"
if [ ! -f "$data/.complete" ]; then
  python3 - "$data" "$root/tests/cli" <<'PY'
import random, sys
from pathlib import Path
sys.path.insert(0, sys.argv[2])
import rar_fixtures
root = Path(sys.argv[1])
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
for side in ("a", "b"):
    items = []
    for n in range(100_000):
        rng = random.Random(n)
        lines = [" ".join(rng.choice(words) for _ in range(8)) for _ in range(rng.randint(60, 120))]
        if side == "b" and n % 100 == 0:
            lines[0] = "changed " + lines[0]
        data = ("\n".join(lines) + "\n").encode()
        items.append(rar_fixtures.Item("file", f"folder-{n // 1000:03}/file-{n % 1000:04}.txt", data, None))
    (root / f"texts-{side}.rar").write_bytes(rar_fixtures.rar5_volumes(items, 1, False)[0])
PY
  touch "$data/.complete"
fi
scratch="$(mktemp -d /dev/shm/quorvel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
a="$data/texts-a.rar"
b="$data/texts-b.rar"
commands=("$q $a $b --format json >/dev/null || true"
          "rm -rf $scratch/l $scratch/r && mkdir $scratch/l $scratch/r && bsdtar -xf $a -C $scratch/l && bsdtar -xf $b -C $scratch/r && { diff -rq $scratch/l $scratch/r >/dev/null || true; }")
if command -v unar >/dev/null; then
  commands+=("rm -rf $scratch/l $scratch/r && unar -q -o $scratch/l $a && unar -q -o $scratch/r $b && { diff -rq $scratch/l $scratch/r >/dev/null || true; }")
fi
hyperfine --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" "${commands[@]}"
/usr/bin/time -f "quorvel peak memory: %M KiB" "$q" "$a" "$b" --format json >/dev/null || true
