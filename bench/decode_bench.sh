#!/usr/bin/env bash
# Builds decode_bench (release) and runs it pinned to one core, noting the machine's load before
# and after. Arguments go to decode_bench: [megabytes per mix [runs [case filter]]].
# QUORVEL_BENCH_CPU picks the core (default: the last one); QUORVEL_BENCH_BIN runs another build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QUORVEL_BENCH_BIN:-$root/build/release/bench/decode_bench}"
if [ -z "${QUORVEL_BENCH_BIN:-}" ]; then
  "$root/scripts/build" release decode_bench >/dev/null
fi
cpu="${QUORVEL_BENCH_CPU:-$(($(nproc) - 1))}"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs; pinned to CPU $cpu"
echo "before: $(uptime)"
taskset -c "$cpu" "$bin" "$@"
echo "after: $(uptime)"
