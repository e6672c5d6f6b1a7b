#!/usr/bin/env bash
# Times reading and hashing every member of an archive (archive_read_bench, as the archive scan
# reads them) against peers that only unpack to a pipe: 100,000 text members as ZIP (unzip -p) and
# as tar.gz (bsdtar -xOf), 1,000 members of 1 MiB as one tar.gz (bsdtar -xOf, tar -xOzf), and 100
# of them as a Deflate64 ZIP (unzip -p). Inputs are made under bench/data/ once; medians and
# ratios via hyperfine; peak memory of the driver via /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release archive_read_bench >/dev/null
data="$root/bench/data/archive-read"
mkdir -p "$data"
if [ ! -f "$data/.complete" ]; then
  rm -rf "$data/texts" "$data/big"
  python3 - "$data" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(57)
words = ["archive", "member", "stream", "header", "entry", "record", "block", "name", "value", "limit"]
texts = os.path.join(root, "texts")
for folder in range(100):
    path = os.path.join(texts, f"folder-{folder:03}")
    os.makedirs(path)
    for n in range(1000):
        lines = [" ".join(random.choice(words) for _ in range(8)) for _ in range(random.randint(60, 120))]
        with open(os.path.join(path, f"file-{n:04}.txt"), "w") as out:
            out.write("\n".join(lines) + "\n")
big = os.path.join(root, "big")
os.makedirs(big)
for n in range(1000):
    with open(os.path.join(big, f"part-{n:04}.bin"), "wb") as out:
        # Half random, half text: compresses to a little over half its size.
        out.write(os.urandom(1 << 19))
        out.write((" ".join(random.choice(words) for _ in range(65536)))[: 1 << 19].encode())
PY
  (cd "$data/texts" && zip -qr "$data/texts.zip" . && tar -czf "$data/texts.tar.gz" .)
  (cd "$data/big" && tar -czf "$data/big.tar.gz" . && 7z a -bd -bso0 -tzip -mm=Deflate64 "$data/d64.zip" $(ls | head -100) >/dev/null)
  touch "$data/.complete"
fi
bin="$root/build/release/bench/archive_read_bench"
for archive in texts.zip texts.tar.gz big.tar.gz d64.zip; do
  "$bin" "$data/$archive"
  /usr/bin/time -f "$archive: peak %M KiB" "$bin" "$data/$archive" >/dev/null
done
runs="${QUORVEL_BENCH_RUNS:-5}"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/zip.json" \
  -n quorvel-zip "$bin $data/texts.zip" -n unzip "unzip -p $data/texts.zip >/dev/null"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/targz.json" \
  -n quorvel-tar.gz "$bin $data/texts.tar.gz" -n bsdtar "bsdtar -xOf $data/texts.tar.gz >/dev/null"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/big.json" \
  -n quorvel-big "$bin $data/big.tar.gz" -n bsdtar-big "bsdtar -xOf $data/big.tar.gz >/dev/null" \
  -n tar-big "tar -xOzf $data/big.tar.gz >/dev/null"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/d64.json" \
  -n quorvel-deflate64 "$bin $data/d64.zip" -n unzip-deflate64 "unzip -p $data/d64.zip >/dev/null"
python3 "$root/bench/hyperfine_ratios.py" "$data/zip.json" "$data/targz.json" "$data/big.json" "$data/d64.json"
