#!/usr/bin/env bash
# Times a PDF against plain text of the same prose with hyperfine medians: a PDF of PARAGRAPHS
# paragraphs (default 5,000) of 25-70 words wrapped at 12 words a line, with a running header and
# page numbers, against a .txt of the same paragraphs one per line, 200 of them changed.
# - `quorvel --format json report.pdf report.txt` against `pdftotext` + `diff` on the text
#   (poppler-utils; that pipeline calls every wrapped line changed): goal at most 1.5x;
# - the peak memory of the comparison: goal at most 128 MB.
# QUORVEL_BENCH_RUNS sets the runs per command (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" release quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
paragraphs="${QUORVEL_BENCH_PARAGRAPHS:-5000}"
runs="${QUORVEL_BENCH_RUNS:-5}"
command -v pdftotext >/dev/null || { echo "pdftotext is missing: apt-get install poppler-utils" >&2; exit 2; }

pdf="$data/prose-$paragraphs.pdf"
txt="$data/prose-$paragraphs.txt"
[ -f "$txt" ] || python3 "$root/bench/generate_prose_pdf.py" "$pdf" "$txt" "$paragraphs" 200
ls -l "$pdf" "$txt"

bin="$root/build/release/quorvel"
"$bin" --format json "$pdf" "$txt" > "$data/prose-result.json" || [ $? -eq 1 ]
python3 - "$data/prose-result.json" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
print("differences:", result["summary"]["total"], "notes:", result.get("notes"))
PY
peak() { { /usr/bin/time -f '%M' "$@" >/dev/null; } 2>&1 | tail -1; }
echo "peak memory, quorvel: $(peak "$bin" --format json "$pdf" "$txt") KB (goal at most 131072 KB)"

results="$data/prose-compare.json"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$results" \
  -n quorvel "$bin --format json $pdf $txt > /dev/null" \
  -n pdftotext-diff "pdftotext $pdf - | diff - $txt > /dev/null"
python3 "$root/bench/hyperfine_ratios.py" "$results"
echo "goal: ratio quorvel / pdftotext-diff at most 1.50"
