#!/usr/bin/env bash
# Times `quorvel --format json` on pairs of RAR 5 archives, written stored by the case runner's
# RAR writer (nothing here writes compressed RAR), against extracting both into tmpfs and running
# `diff -rq`: with `bsdtar -xf` (libarchive-tools, installed when missing), and with `unar` when it
# is installed; pinned to 4 cores. Shapes: "many", 100,000 text members of 60-120 lines (about
# 470 MB a side, 1% changed), and "deep", 40,000 members of 0.5-8 KB under folders three
# levels deep with long names (1% changed, 1% of the names only on one side). Peak memory of
# each quorvel via /usr/bin/time. Inputs are made under bench/data/archive-rar/ once.
# QUORVEL_BENCH_RUNS sets the runs (default 5), QUORVEL_BENCH_SHAPES the shapes ("many deep"),
# QUORVEL_BENCH_BINARY another quorvel to time instead of this checkout's build,
# QUORVEL_BENCH_BASELINE an older quorvel timed in the same run (its `--format json` output must
# be the same), QUORVEL_BENCH_MEMORY_ONLY=1 skips the timing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
q="${QUORVEL_BENCH_BINARY:-}"
if [ -z "$q" ]; then
  "$root/scripts/build" release -j2 quorvel >/dev/null
  q="$root/build/release/quorvel"
fi
baseline="${QUORVEL_BENCH_BASELINE:-}"
data="$root/bench/data/archive-rar"
mkdir -p "$data"
if ! command -v bsdtar >/dev/null; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq libarchive-tools >/dev/null
fi
make_pair() {  # shape
  [ -f "$data/$1.complete" ] && return
  python3 - "$data" "$root/tests/cli" "$1" <<'PY'
import random, sys
from pathlib import Path
sys.path.insert(0, sys.argv[2])
import rar_fixtures
root, shape = Path(sys.argv[1]), sys.argv[3]
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
for side in ("a", "b"):
    items = []
    if shape == "many":
        for n in range(100_000):
            rng = random.Random(n)
            lines = [" ".join(rng.choice(words) for _ in range(8)) for _ in range(rng.randint(60, 120))]
            if side == "b" and n % 100 == 0:
                lines[0] = "changed " + lines[0]
            data = ("\n".join(lines) + "\n").encode()
            items.append(rar_fixtures.Item("file", f"folder-{n // 1000:03}/file-{n % 1000:04}.txt", data, None))
    else:
        for n in range(40_000):
            rng = random.Random(n)
            if n % 100 == 50 and side == ("a" if n % 200 == 50 else "b"):
                continue
            body = rng.randbytes(rng.randint(500, 8_000) // 2).hex().encode()
            if side == "b" and n % 100 == 0:
                body = b"changed " + body
            name = (f"project-{n % 7}-{words[n % 10]}-{words[n // 10 % 10]}/module-{n // 400:03}-{words[n % 3]}"
                    f"/part-{n // 40 % 10}/{words[n % 10]}-{words[n // 7 % 10]}-{n:06}-document.data")
            items.append(rar_fixtures.Item("file", name, body, None))
    (root / f"{shape}-{side}.rar").write_bytes(rar_fixtures.rar5_volumes(items, 1, False)[0])
PY
  touch "$data/$1.complete"
}
scratch="$(mktemp -d /dev/shm/quorvel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
outcome() {  # binary, left, right, output file
  local status=0
  "$1" "$2" "$3" --format json >"$4" || status=$?
  if [ "$status" -gt 1 ]; then echo "$1 failed on $2 $3 (status $status)" >&2; exit 1; fi
}
files=()
uptime
for shape in ${QUORVEL_BENCH_SHAPES:-many deep}; do
  make_pair "$shape"
  a="$data/$shape-a.rar"
  b="$data/$shape-b.rar"
  outcome "$q" "$a" "$b" "$scratch/new.json"
  for run in 1 2 3; do
    /usr/bin/time -f "$shape: quorvel peak %M KiB, %e s" "$q" "$a" "$b" --format json 2>&1 >/dev/null | tail -1
  done
  compared=()
  if [ -n "$baseline" ]; then
    outcome "$baseline" "$a" "$b" "$scratch/old.json"
    cmp -s "$scratch/old.json" "$scratch/new.json" || { echo "$shape: outputs differ" >&2; exit 1; }
    for run in 1 2 3; do
      /usr/bin/time -f "$shape: baseline peak %M KiB, %e s" "$baseline" "$a" "$b" --format json 2>&1 >/dev/null | tail -1
    done
    compared=(-n "baseline-$shape" "$baseline $a $b --format json")
  fi
  [ -z "${QUORVEL_BENCH_MEMORY_ONLY:-}" ] || continue
  peers=(-n "bsdtar-$shape" "sh -c 'rm -rf $scratch/l $scratch/r && mkdir $scratch/l $scratch/r && bsdtar -xf $a -C $scratch/l && bsdtar -xf $b -C $scratch/r && { diff -rq $scratch/l $scratch/r >/dev/null || true; }'")
  if command -v unar >/dev/null; then
    peers+=(-n "unar-$shape" "sh -c 'rm -rf $scratch/l $scratch/r && unar -q -o $scratch/l $a && unar -q -o $scratch/r $b && { diff -rq $scratch/l $scratch/r >/dev/null || true; }'")
  fi
  taskset -c 0-3 hyperfine -N -i --warmup 1 --runs "${QUORVEL_BENCH_RUNS:-5}" --export-json "$data/$shape.json" \
    -n "quorvel-$shape" "$q $a $b --format json" "${peers[@]}" "${compared[@]}" >/dev/null
  files+=("$data/$shape.json")
done
uptime
[ "${#files[@]}" -eq 0 ] || python3 "$root/bench/hyperfine_ratios.py" "${files[@]}"
