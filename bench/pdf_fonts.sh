#!/usr/bin/env bash
# PDF fonts on generated pairs (bench/generate_pdf_fonts.py: 500 pages of 46 lines, 200 changed):
#   - a Type0 pair (Identity-H, ToUnicode, no font program) and a subset-TrueType pair whose
#     ToUnicode map leaves out "ti", "fi" and "fl" (glyph guesses on most lines):
#     `quorvel --format json a.pdf b.pdf` against `pdftotext` both + `diff`: goal <= 1.5x each;
#   - peak memory of one quorvel run via /usr/bin/time (goal <= 64 MB);
#   - one page showing 100,000 unmapped codes of a font whose ToUnicode map holds 1,000,000
#     entries, extracted by bench/pdf_extract_bench: goal under a second.
# QUORVEL_BENCH_RUNS sets the runs (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
for p in poppler-utils hyperfine; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq "${missing[@]}"
fi
"$root/scripts/build" release -j2 quorvel pdf_extract_bench >/dev/null
bin="$root/build/release"
data="$root/bench/data"
mkdir -p "$data"
for kind in type0 subset; do
  [ -f "$data/pdf-$kind-a.pdf" ] || python3 "$root/bench/generate_pdf_fonts.py" "$data/pdf-$kind-a.pdf" "$kind" 500
  [ -f "$data/pdf-$kind-b.pdf" ] || python3 "$root/bench/generate_pdf_fonts.py" "$data/pdf-$kind-b.pdf" "$kind" 500 changed
done
[ -f "$data/pdf-unmapped.pdf" ] || python3 "$root/bench/generate_pdf_fonts.py" "$data/pdf-unmapped.pdf" unmapped
runs="${QUORVEL_BENCH_RUNS:-5}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for kind in type0 subset; do
  a="$data/pdf-$kind-a.pdf"
  b="$data/pdf-$kind-b.pdf"
  ls -l "$a" "$b"
  hyperfine --warmup 1 --runs "$runs" \
    -n "quorvel $kind" "$bin/quorvel --format json $a $b > /dev/null || true" \
    -n "pdftotext+diff $kind" "pdftotext $a $out/a.txt && pdftotext $b $out/b.txt && diff $out/a.txt $out/b.txt > /dev/null || true"
  /usr/bin/time -f "quorvel $kind peak: %M KB" "$bin/quorvel" --format json "$a" "$b" > /dev/null || true
done
hyperfine -N --warmup 1 --runs "$runs" -n "unmapped codes" "$bin/bench/pdf_extract_bench $data/pdf-unmapped.pdf"
