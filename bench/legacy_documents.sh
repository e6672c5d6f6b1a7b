#!/usr/bin/env bash
# Compares generated Word 97 and RTF pairs with `quorvel --format json` (the whole command:
# sniffing, the compound-file and piece-table reading or the RTF scan, the line comparison and the
# result document) against the Debian readers followed by diff:
#   - two 1 MB Word 97 files (one windows-1252 piece, 5,000 paragraphs, HYPERLINK fields, 200
#     paragraphs changed) against `catdoc` of both and `diff` (antiword stops on such minimal
#     files); goal: at most 1.0 times the peer;
#   - two 1.2 MB RTF files of the same shape against `unrtf --text` of both and `diff`; goal: at
#     most 0.25 times the peer.
#   - a 500-slide pptx pair holding the same text as a docx pair (no Debian reader compares
#     presentations): goal: at most 1.5 times the docx pair.
# Peak memory of one run of each via /usr/bin/time (goal: at most 48 MB for .doc and RTF).
# catdoc and unrtf are installed with apt when missing. QUORVEL_BENCH_RUNS sets the runs
# (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
for package in catdoc unrtf; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq "${missing[@]}"
fi
"$root/scripts/build" release -j2 quorvel >/dev/null
data="$root/bench/data"
mkdir -p "$data"
for kind in doc rtf docx pptx; do
  [ -f "$data/legacy.$kind" ] || python3 "$root/bench/generate_legacy_documents.py" "$kind" "$data/legacy.$kind"
  [ -f "$data/legacy-changed.$kind" ] ||
    python3 "$root/bench/generate_legacy_documents.py" "$kind" "$data/legacy-changed.$kind" changed
done
ls -l "$data"/legacy*
bin="$root/build/release/quorvel"
doc="$data/legacy.doc $data/legacy-changed.doc"
rtf="$data/legacy.rtf $data/legacy-changed.rtf"
catdoc_diff="diff <(catdoc $data/legacy.doc) <(catdoc $data/legacy-changed.doc)"
unrtf_diff="diff <(unrtf --text $data/legacy.rtf) <(unrtf --text $data/legacy-changed.rtf)"
docx="$data/legacy.docx $data/legacy-changed.docx"
pptx="$data/legacy.pptx $data/legacy-changed.pptx"
for run in "$bin --format json $doc" "$bin --format json $rtf" "$bin --format json $pptx" "$bin --format json $docx" \
           "$catdoc_diff" "$unrtf_diff"; do
  # The command's own output is thrown away, time's line kept.
  /usr/bin/time -o "$data/legacy-peak.txt" -f "%e s, peak %M KB: ${run:0:100}" bash -c "$run" >/dev/null 2>&1 || true
  cat "$data/legacy-peak.txt"
done
runs="${QUORVEL_BENCH_RUNS:-5}"
out="$data/legacy-bench"
mkdir -p "$out"
hyperfine --warmup 1 --runs "$runs" -i --shell bash --export-json "$out/doc.json" \
  -n quorvel "$bin --format json $doc" -n catdoc-diff "$catdoc_diff"
hyperfine --warmup 1 --runs "$runs" -i --shell bash --export-json "$out/rtf.json" \
  -n quorvel "$bin --format json $rtf" -n unrtf-diff "$unrtf_diff"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$out/pptx.json" \
  -n quorvel-pptx "$bin --format json $pptx" -n quorvel-docx "$bin --format json $docx"
python3 "$root/bench/hyperfine_ratios.py" "$out"/doc.json "$out"/rtf.json "$out"/pptx.json
