#!/usr/bin/env bash
# Builds the benchmarks in a Release tree (build/bench), runs every one of
# them, and prints one table: each figure with its baseline from the same
# run, their ratio, the target and whether it holds. Too slow and too noisy
# for CI; run it on a quiet machine. Exit status 0 even when a target fails
# (the table says so); non-zero when a benchmark could not run.
#   bench/report.sh [--quick]     --quick: smaller files, fewer repetitions
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/install-deps.sh
build="$root/build/bench"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF -DZELVO_BENCH=ON \
  -DZELVO_RELEASE_API_BASE=https://127.0.0.1:9 "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

tests/support/with_standard_hosts.sh tests/support/with_services.sh \
  python3 bench/report.py "$build" "$@"
