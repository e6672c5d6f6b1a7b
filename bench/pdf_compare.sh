#!/usr/bin/env bash
# PDF text extraction and comparison on a generated pair (bench/generate_pdf.py: 500 pages of 46
# lines, Helvetica and Times with WinAnsiEncoding, Flate, header and page number, 200 lines
# changed; about 750 KB each):
#   - bench/pdf_extract_bench (one file) against `pdftotext` (poppler-utils) on it: goal <= 1.0x;
#   - `quorvel --format json a.pdf b.pdf` against `pdftotext` both + `diff`: goal <= 1.5x;
#   - the same against `mutool draw -F txt` both + `diff` (mupdf-tools): goal <= 1.5x;
#   - the same against `pdf2txt` both (python3-pdfminer): goal <= 0.05x.
# Medians via hyperfine; peak memory of one quorvel run via /usr/bin/time (goal <= 64 MB).
# QUORVEL_BENCH_RUNS sets the runs (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
for p in poppler-utils mupdf-tools python3-pdfminer hyperfine; do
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
[ -f "$data/pdf-a.pdf" ] || python3 "$root/bench/generate_pdf.py" "$data/pdf-a.pdf" 500
[ -f "$data/pdf-b.pdf" ] || python3 "$root/bench/generate_pdf.py" "$data/pdf-b.pdf" 500 changed
a="$data/pdf-a.pdf"
b="$data/pdf-b.pdf"
runs="${QUORVEL_BENCH_RUNS:-5}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
ls -l "$a" "$b"
hyperfine -N --warmup 1 --runs "$runs" \
  -n extract "$bin/bench/pdf_extract_bench $a" \
  -n pdftotext "pdftotext $a $out/a.txt"
hyperfine --warmup 1 --runs "$runs" \
  -n quorvel "$bin/quorvel --format json $a $b > /dev/null || true" \
  -n "pdftotext+diff" "pdftotext $a $out/a.txt && pdftotext $b $out/b.txt && diff $out/a.txt $out/b.txt > /dev/null || true" \
  -n "mutool+diff" "mutool draw -q -F txt -o $out/a.txt $a && mutool draw -q -F txt -o $out/b.txt $b && diff $out/a.txt $out/b.txt > /dev/null || true"
hyperfine --runs 1 \
  -n quorvel "$bin/quorvel --format json $a $b > /dev/null || true" \
  -n pdf2txt "pdf2txt $a > $out/a.txt && pdf2txt $b > $out/b.txt"
/usr/bin/time -f "quorvel peak memory: %M KB" "$bin/quorvel" --format json "$a" "$b" > /dev/null || true
