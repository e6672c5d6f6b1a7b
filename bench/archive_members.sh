#!/usr/bin/env bash
# Times `quorvel --format json` on ZIP and tar.gz pairs against extracting both sides into tmpfs
# and `diff -rq` (`unzip -q`, `tar -xzf`), pinned to 4 cores (or QUORVEL_BENCH_CPUS), on two shapes: 100,000 small text
# members (60-120 lines, 1% changed) and 1,000 larger text members (1,000-3,000 lines, 1%
# changed). The archives are written straight from memory under bench/data/ once; medians with
# the spread via hyperfine; peak memory via /usr/bin/time, pinned to the same cores. QUORVEL_BENCH_RUNS sets the runs
# (default 5); QUORVEL_BENCH_SHAPES picks shapes ("many few"); QUORVEL_BENCH_KINDS the formats
# ("zip tar.gz"); QUORVEL_BENCH_BINARY another quorvel to time instead of this checkout's build;
# QUORVEL_BENCH_BASELINE an older quorvel timed in the same run, whose `--format json` output
# must be the same; QUORVEL_BENCH_CPUS the cores (default 0-3). QUORVEL_BENCH_PREPARE_ONLY=1
# only writes the inputs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
q="${QUORVEL_BENCH_BINARY:-}"
if [ -z "$q" ] && [ -z "${QUORVEL_BENCH_PREPARE_ONLY:-}" ]; then
  "$root/scripts/build" release -j2 quorvel >/dev/null
  q="$root/build/release/quorvel"
fi
baseline="${QUORVEL_BENCH_BASELINE:-}"
data="$root/bench/data/archive-members"
mkdir -p "$data"
if ! command -v unzip >/dev/null; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq unzip >/dev/null
fi
make_pair() {  # shape, members, fewest lines, most lines
  [ -f "$data/$1.complete" ] && return
  python3 - "$data/$1" "$2" "$3" "$4" <<'PY'
import io, random, sys, tarfile, zipfile
out, count, lo, hi = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
for side in "ab":
    z = zipfile.ZipFile(f"{out}-{side}.zip", "w", zipfile.ZIP_DEFLATED)
    t = tarfile.open(f"{out}-{side}.tar.gz", "w:gz", compresslevel=6)
    folders = set()
    for n in range(count):
        folder = f"folder-{n // 1000:03}"
        if folder not in folders:
            folders.add(folder)
            z.writestr(folder + "/", b"")
            info = tarfile.TarInfo(folder); info.type = tarfile.DIRTYPE; info.mode = 0o755; info.mtime = 1700000000
            t.addfile(info)
        rng = random.Random(n)
        lines = [" ".join(rng.choice(words) for _ in range(8)) for _ in range(rng.randint(lo, hi))]
        if side == "b" and n % 100 == 0:
            lines[0] = "changed " + lines[0]
        content = ("\n".join(lines) + "\n").encode()
        name = f"{folder}/file-{n % 1000:04}.txt"
        member = zipfile.ZipInfo(name, (2023, 1, 1, 0, 0, 0)); member.compress_type = zipfile.ZIP_DEFLATED
        member.external_attr = 0o100644 << 16; member.create_system = 3
        z.writestr(member, content)
        info = tarfile.TarInfo(name); info.size = len(content); info.mode = 0o644; info.mtime = 1700000000
        t.addfile(info, io.BytesIO(content))
    z.close(); t.close()
PY
  touch "$data/$1.complete"
}
make_pair many 100000 60 120
make_pair few 1000 1000 3000
[ -z "${QUORVEL_BENCH_PREPARE_ONLY:-}" ] || exit 0
scratch="$(mktemp -d /dev/shm/quorvel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
runs="${QUORVEL_BENCH_RUNS:-5}"
files=()
uptime
# quorvel exits 1 when the sides differ: each output is checked once, and the timed runs then
# ignore the status.
outcome() {  # binary, left, right, output file
  local status=0
  "$1" "$2" "$3" --format json >"$4" || status=$?
  if [ "$status" -gt 1 ]; then echo "$1 failed on $2 $3 (status $status)" >&2; exit 1; fi
}
for shape in ${QUORVEL_BENCH_SHAPES:-many few}; do
  for kind in ${QUORVEL_BENCH_KINDS:-zip tar.gz}; do
    a="$data/$shape-a.$kind" b="$data/$shape-b.$kind"
    if [ "$kind" = zip ]; then
      peer="unzip -qo $a -d $scratch/l && unzip -qo $b -d $scratch/r"
    else
      peer="tar -xzf $a -C $scratch/l && tar -xzf $b -C $scratch/r"
    fi
    outcome "$q" "$a" "$b" "$scratch/new.json"
    taskset -c "${QUORVEL_BENCH_CPUS:-0-3}" /usr/bin/time -f "$shape.$kind: peak %M KiB" "$q" "$a" "$b" --format json >/dev/null 2>"$scratch/time" || true
    tail -1 "$scratch/time"
    compared=()
    if [ -n "$baseline" ]; then
      outcome "$baseline" "$a" "$b" "$scratch/old.json"
      cmp -s "$scratch/old.json" "$scratch/new.json" || { echo "$shape.$kind: outputs differ" >&2; exit 1; }
      taskset -c "${QUORVEL_BENCH_CPUS:-0-3}" /usr/bin/time -f "$shape.$kind: baseline peak %M KiB" "$baseline" "$a" "$b" --format json >/dev/null 2>"$scratch/time" || true
      tail -1 "$scratch/time"
      compared=(-n "baseline-$shape-$kind" "$baseline $a $b --format json")
    fi
    taskset -c "${QUORVEL_BENCH_CPUS:-0-3}" hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$data/$shape-$kind.json" \
      -n "quorvel-$shape-$kind" "$q $a $b --format json" \
      -n "peer-$shape-$kind" "sh -c 'rm -rf $scratch/l $scratch/r && mkdir $scratch/l $scratch/r && $peer && { diff -rq $scratch/l $scratch/r >/dev/null || true; }'" \
      "${compared[@]}" >/dev/null
    files+=("$data/$shape-$kind.json")
  done
done
uptime
python3 "$root/bench/hyperfine_ratios.py" "${files[@]}"
