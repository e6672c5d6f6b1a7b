#!/usr/bin/env bash
# Generates two ~20 MB TOML files and two ~20 MB INI files under bench/data/ (a few thousand
# values changed between each pair) and times them against Python: reading both TOML files into
# data trees, and the whole command `quorvel a.toml b.toml --format json`, against tomllib reading
# both and ==; reading one against tomllib.load; INI against configparser (no interpolation) into
# dicts and ==. Medians via hyperfine; peak memory of reading both TOML files by /usr/bin/time.
# QUORVEL_BENCH_MB scales the files (default 20).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release -j3 config_read quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
mb="${QUORVEL_BENCH_MB:-20}"
for kind in toml ini; do
  [ -f "$data/a-$mb.$kind" ] || python3 "$root/bench/generate_config.py" "$kind" "$data/a-$mb.$kind" "$mb"
  [ -f "$data/b-$mb.$kind" ] || python3 "$root/bench/generate_config.py" "$kind" "$data/b-$mb.$kind" "$mb" changed
done
bin="$root/build/release/bench/config_read"
ta="$data/a-$mb.toml" tb="$data/b-$mb.toml" ia="$data/a-$mb.ini" ib="$data/b-$mb.ini"
py=/usr/bin/python3
runs="${QUORVEL_BENCH_RUNS:-3}"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/toml-compare.json" \
  -n quorvel-toml-both "$bin toml $ta $tb" \
  -n tomllib-both "$py -c 'import tomllib,sys; a=tomllib.load(open(sys.argv[1],\"rb\")); b=tomllib.load(open(sys.argv[2],\"rb\")); print(a==b)' $ta $tb"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/toml-command.json" \
  -n quorvel-toml-command "$root/build/release/quorvel $ta $tb --format json" \
  -n tomllib-both "$py -c 'import tomllib,sys; a=tomllib.load(open(sys.argv[1],\"rb\")); b=tomllib.load(open(sys.argv[2],\"rb\")); print(a==b)' $ta $tb"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/toml-read.json" \
  -n quorvel-toml-read "$bin toml $ta" \
  -n tomllib-load "$py -c 'import tomllib,sys; tomllib.load(open(sys.argv[1],\"rb\"))' $ta"
hyperfine --warmup 1 --runs "$runs" --export-json "$data/ini-compare.json" \
  -n quorvel-ini-both "$bin ini $ia $ib" \
  -n configparser-both "$py -c '
import configparser,sys
def read(p):
    c=configparser.ConfigParser(interpolation=None, strict=False)
    c.read(p, encoding=\"utf-8\")
    return {s: dict(c[s]) for s in c.sections()}
print(read(sys.argv[1])==read(sys.argv[2]))' $ia $ib"
python3 "$root/bench/hyperfine_ratios.py" "$data/toml-compare.json" "$data/toml-command.json" "$data/toml-read.json" "$data/ini-compare.json"
/usr/bin/time -f "%M" -o "$data/peak-quorvel.txt" "$bin" toml "$ta" "$tb" >/dev/null
/usr/bin/time -f "%M" -o "$data/peak-python.txt" "$py" -c 'import tomllib,sys; a=tomllib.load(open(sys.argv[1],"rb")); b=tomllib.load(open(sys.argv[2],"rb")); print(a==b)' "$ta" "$tb" >/dev/null
echo "peak memory, both TOML files: quorvel $(($(tail -1 "$data/peak-quorvel.txt") / 1024)) MiB, tomllib $(($(tail -1 "$data/peak-python.txt") / 1024)) MiB"
