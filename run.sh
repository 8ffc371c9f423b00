#!/usr/bin/env bash
# Builds an optimised client and starts it against a local reference server.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

tools/install-deps.sh

build="$root/build/release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF -DZELVO_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelvo_messenger

if [[ -x devserver/run_local.sh ]]; then
  exec devserver/run_local.sh "$build/zelvo_messenger"
fi
exec "$build/zelvo_messenger"
