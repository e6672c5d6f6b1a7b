#!/usr/bin/env bash
# Compares generated API schema pairs with `quorvel --format json` (the whole command: reading,
# detection, classification, the result document) against the peers that classify API changes:
#   - an OpenAPI 3.0 YAML pair of 5,000 path items (10.5 MB, 50 changed in six ways) against
#     api-smart-diff 1.0.6 (js-yaml, then apiCompare; npm);
#   - the same kind of pair with 500 path items against openapi-diff 0.24.1 (npm), which runs out
#     of its 4 GB heap at 5,000;
#   - a GraphQL SDL pair of 10,000 types (1.8 MB, 100 changed in five ways) against node-graphql
#     16.6.0 (Debian node-graphql: buildSchema, findBreakingChanges, findDangerousChanges) and
#     `graphql-inspector diff` (@graphql-inspector/cli 7.0.0, npm);
#   - `--format terminal` and `-u` against `--format json` on the OpenAPI pair;
#   - the same quorvel runs on pairs written in other shapes (flow-style OpenAPI, GraphQL with
#     descriptions and comments), so that the figures do not rest on one layout;
#   - api-smart-diff side by side on two more OpenAPI pairs: 5,000 path items in block style only
#     (12 MB, $refs into components, 50 changes, 30 of them breaking), and 500 path items with wide
#     schemas of 60 properties under components (4.5 MB, 50 changes).
# The npm peers are installed under bench/data/npm-api (git-ignored), node-graphql with apt.
# Medians with their spread via hyperfine; peak memory of one run of each via /usr/bin/time.
# QUORVEL_BENCH_RUNS sets the runs of the fast pairs (default 5); the peers that take minutes run
# QUORVEL_BENCH_SLOW_RUNS times (default 3). QUORVEL_BENCH_BINARY names another quorvel to time
# (an earlier build, say). QUORVEL_BENCH_ONLY=api-smart-diff runs only the rows of that peer.
# QUORVEL_BENCH_OUT names the folder of hyperfine's exports (default bench/data/api-bench), so
# that two runs at once keep apart.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
only="${QUORVEL_BENCH_ONLY:-}"
if [ -z "$only" ] && ! dpkg-query -W -f='${Status}' node-graphql 2>/dev/null | grep -q 'install ok installed'; then
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
  $sudo apt-get install -y --no-install-recommends -qq node-graphql
fi
[ -n "${QUORVEL_BENCH_BINARY:-}" ] || "$root/scripts/build" release -j2 quorvel >/dev/null
data="$root/bench/data"
npm_folder="$data/npm-api"
if [ "$only" = api-smart-diff ]; then
  if [ ! -d "$npm_folder/node_modules/api-smart-diff" ]; then
    mkdir -p "$npm_folder"
    (cd "$npm_folder" && npm install --no-audit --no-fund --silent api-smart-diff@1.0.6 js-yaml@4)
  fi
elif [ ! -d "$npm_folder/node_modules/@graphql-inspector/cli" ]; then
  mkdir -p "$npm_folder"
  (cd "$npm_folder" && npm install --no-audit --no-fund --silent \
    api-smart-diff@1.0.6 js-yaml@4 openapi-diff@0.24.1 @graphql-inspector/cli@7.0.0 graphql@16)
fi
generate() {  # KIND NAME COUNT [SHAPE]
  local shape="${4:+--shape=$4}"
  [ -f "$data/$2" ] || python3 "$root/bench/generate_api.py" "$1" "$data/$2" "$3" $shape
  local changed="${2%.*}-changed.${2##*.}"
  [ -f "$data/$changed" ] || python3 "$root/bench/generate_api.py" "$1" "$data/$changed" "$3" changed $shape
}
generate openapi api-5000-blocks.yaml 5000 blocks
generate openapi api-500-wide.yaml 500 wide
bin="${QUORVEL_BENCH_BINARY:-$root/build/release/quorvel}"
pair() { echo "$data/$1 $data/${1%.*}-changed.${1##*.}"; }
runs="${QUORVEL_BENCH_RUNS:-5}"
slow="${QUORVEL_BENCH_SLOW_RUNS:-3}"
out="${QUORVEL_BENCH_OUT:-$data/api-bench}"
mkdir -p "$out"
smart_rows() {
  local blocks wide
  blocks=$(pair api-5000-blocks.yaml)
  wide=$(pair api-500-wide.yaml)
  hyperfine --warmup 0 --runs "$slow" -i --export-json "$out/api-smart-diff-blocks.json" \
    -n quorvel "$bin --format json $blocks" -n api-smart-diff "node $root/bench/api_peers.mjs api-smart-diff $npm_folder $blocks"
  hyperfine --warmup 0 --runs "$slow" -i --export-json "$out/api-smart-diff-wide.json" \
    -n quorvel "$bin --format json $wide" -n api-smart-diff "node $root/bench/api_peers.mjs api-smart-diff $npm_folder $wide"
}
if [ "$only" = api-smart-diff ]; then
  ls -l "$data"/api-5000-blocks* "$data"/api-500-wide*
  smart_rows
  python3 "$root/bench/hyperfine_ratios.py" "$out/api-smart-diff-blocks.json" "$out/api-smart-diff-wide.json"
  exit 0
fi
generate openapi api-5000.yaml 5000
generate openapi api-500.yaml 500
generate openapi api-5000-flow.yaml 5000 flow
generate graphql api-10000.graphql 10000
generate graphql api-10000-described.graphql 10000 described
ls -l "$data"/api-*
openapi=$(pair api-5000.yaml)
small=$(pair api-500.yaml)
graphql=$(pair api-10000.graphql)
smart_diff="node $root/bench/api_peers.mjs api-smart-diff $npm_folder $openapi"
openapi_diff="$npm_folder/node_modules/.bin/openapi-diff $small"
node_graphql="node $root/bench/api_peers.mjs graphql /usr/share/nodejs $graphql"
inspector="$npm_folder/node_modules/.bin/graphql-inspector diff $graphql"

for run in "$bin --format json $openapi" "$bin --format json $small" "$bin --format json $graphql" \
           "$bin --format json $(pair api-5000-flow.yaml)" "$bin --format json $(pair api-10000-described.graphql)" \
           "$smart_diff" "$openapi_diff" "$node_graphql" "$inspector"; do
  # The command's own output is thrown away, time's line kept.
  /usr/bin/time -o "$data/api-peak.txt" -f "%e s, peak %M KB: ${run:0:100}" bash -c "$run" >/dev/null 2>&1 || true
  cat "$data/api-peak.txt"
done
hyperfine --warmup 1 --runs "$runs" -i --export-json "$out/terminal.json" \
  -n terminal "$bin --format terminal $openapi" -n json "$bin --format json $openapi"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$out/unified.json" \
  -n unified "$bin -u $openapi" -n json "$bin --format json $openapi"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$out/shapes.json" \
  -n openapi-block "$bin --format json $openapi" -n openapi-flow "$bin --format json $(pair api-5000-flow.yaml)" \
  -n graphql-plain "$bin --format json $graphql" -n graphql-described "$bin --format json $(pair api-10000-described.graphql)"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$out/node-graphql.json" \
  -n quorvel "$bin --format json $graphql" -n node-graphql "$node_graphql"
hyperfine --warmup 1 --runs "$runs" -i --export-json "$out/graphql-inspector.json" \
  -n quorvel "$bin --format json $graphql" -n graphql-inspector "$inspector"
hyperfine --warmup 0 --runs "$slow" -i --export-json "$out/api-smart-diff.json" \
  -n quorvel "$bin --format json $openapi" -n api-smart-diff "$smart_diff"
hyperfine --warmup 0 --runs "$slow" -i --export-json "$out/openapi-diff.json" \
  -n quorvel "$bin --format json $small" -n openapi-diff "$openapi_diff"
smart_rows
python3 "$root/bench/hyperfine_ratios.py" "$out/terminal.json" "$out/unified.json" "$out/shapes.json" "$out/node-graphql.json" \
  "$out/graphql-inspector.json" "$out/api-smart-diff.json" "$out/openapi-diff.json" "$out/api-smart-diff-blocks.json" \
  "$out/api-smart-diff-wide.json"
