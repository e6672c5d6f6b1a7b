#!/usr/bin/env bash
# Times `quorvel --format json` on pairs of archives against peers that extract both sides into
# tmpfs and then run `diff -rq`: 100,000 text members (1% changed) as ZIP (unzip, bsdtar) and as
# tar.gz (tar -xzf); 1,000 members of 1 MiB as tar.gz (10 changed; tar -xzf, bsdtar); a
# 10,000-member ZIP pair against diffoscope when it is installed; and the ZIP pair inside two
# folders against archive mode. Inputs are made under bench/data/ once; medians and ratios via
# hyperfine; peak memory via /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j2 quorvel >/dev/null
q="$root/build/release/quorvel"
data="$root/bench/data/archive-compare"
mkdir -p "$data"
if [ ! -f "$data/.complete" ]; then
  rm -rf "$data"/{texts-a,texts-b,big-a,big-b,small-a,small-b,inside-a,inside-b}
  python3 - "$data" <<'PY'
import os, random, shutil, sys
root = sys.argv[1]
random.seed(59)
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
def texts(side, count, changed_every):
    for n in range(count):
        path = os.path.join(root, side, f"folder-{n // 1000:03}", f"file-{n % 1000:04}.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rng = random.Random(n)
        lines = [" ".join(rng.choice(words) for _ in range(8)) for _ in range(rng.randint(60, 120))]
        if side.endswith("-b") and n % changed_every == 0:
            lines[0] = "changed " + lines[0]
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
texts("texts-a", 100_000, 100)
texts("texts-b", 100_000, 100)
texts("small-a", 10_000, 100)
texts("small-b", 10_000, 100)
for side in ("big-a", "big-b"):
    os.makedirs(os.path.join(root, side))
for n in range(1000):
    rng = random.Random(n)
    content = rng.randbytes(1 << 19) + (" ".join(rng.choice(words) for _ in range(65536)))[: 1 << 19].encode()
    open(os.path.join(root, "big-a", f"part-{n:04}.bin"), "wb").write(content)
    if n % 100 == 0:
        content = b"changed" + content[7:]
    open(os.path.join(root, "big-b", f"part-{n:04}.bin"), "wb").write(content)
PY
  for side in a b; do
    (cd "$data/texts-$side" && zip -qr "$data/texts-$side.zip" . && tar -czf "$data/texts-$side.tar.gz" .)
    (cd "$data/big-$side" && tar -czf "$data/big-$side.tar.gz" .)
    (cd "$data/small-$side" && zip -qr "$data/small-$side.zip" .)
    mkdir -p "$data/inside-$side" && cp "$data/small-$side.zip" "$data/inside-$side/pkg.zip"
  done
  rm -rf "$data"/{texts-a,texts-b,big-a,big-b,small-a,small-b}
  touch "$data/.complete"
fi
# Making the inputs takes minutes; QUORVEL_BENCH_PREPARE_ONLY=1 stops here.
[ -z "${QUORVEL_BENCH_PREPARE_ONLY:-}" ] || exit 0
scratch="$(mktemp -d /dev/shm/quorvel-bench-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
extract() {  # tool, left, right: both into tmpfs, then diff -rq
  echo "rm -rf $scratch/l $scratch/r && mkdir $scratch/l $scratch/r && $1 $2 $scratch/l && $1 $3 $scratch/r && { diff -rq $scratch/l $scratch/r >/dev/null || true; }"
}
for pair in "texts-a.zip texts-b.zip" "texts-a.tar.gz texts-b.tar.gz" "big-a.tar.gz big-b.tar.gz" "small-a.zip small-b.zip"; do
  set -- $pair
  /usr/bin/time -f "$1: peak %M KiB" "$q" "$data/$1" "$data/$2" --format json >/dev/null
done
runs="${QUORVEL_BENCH_RUNS:-3}"
unzip_to() { echo "sh -c 'unzip -qo \"\$0\" -d \"\$1\"'"; }
hyperfine --warmup 1 --runs "$runs" --export-json "$data/zip.json" \
  -n quorvel-zip "$q $data/texts-a.zip $data/texts-b.zip --format json >/dev/null" \
  -n unzip "$(extract "$(unzip_to)" "$data/texts-a.zip" "$data/texts-b.zip")" \
  -n bsdtar-zip "$(extract "sh -c 'bsdtar -xf \"\$0\" -C \"\$1\"'" "$data/texts-a.zip" "$data/texts-b.zip")"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/targz.json" \
  -n quorvel-tar.gz "$q $data/texts-a.tar.gz $data/texts-b.tar.gz --format json >/dev/null" \
  -n tar "$(extract "sh -c 'tar -xzf \"\$0\" -C \"\$1\"'" "$data/texts-a.tar.gz" "$data/texts-b.tar.gz")"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/big.json" \
  -n quorvel-big "$q $data/big-a.tar.gz $data/big-b.tar.gz --format json >/dev/null" \
  -n tar-big "$(extract "sh -c 'tar -xzf \"\$0\" -C \"\$1\"'" "$data/big-a.tar.gz" "$data/big-b.tar.gz")" \
  -n bsdtar-big "$(extract "sh -c 'bsdtar -xf \"\$0\" -C \"\$1\"'" "$data/big-a.tar.gz" "$data/big-b.tar.gz")"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/inside.json" \
  -n quorvel-archive "$q $data/small-a.zip $data/small-b.zip --format json >/dev/null" \
  -n quorvel-in-folders "$q $data/inside-a $data/inside-b --format json >/dev/null"
files=("$data/zip.json" "$data/targz.json" "$data/big.json" "$data/inside.json")
if command -v diffoscope >/dev/null; then
  hyperfine --runs 1 --export-json "$data/diffoscope.json" \
    -n quorvel-small "$q $data/small-a.zip $data/small-b.zip --format json >/dev/null" \
    -n diffoscope "diffoscope $data/small-a.zip $data/small-b.zip >/dev/null || true"
  files+=("$data/diffoscope.json")
fi
python3 "$root/bench/hyperfine_ratios.py" "${files[@]}"
