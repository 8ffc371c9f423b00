#!/usr/bin/env bash
# Builds an optimised client and starts it against a local reference server:
#   ./run.sh [--offer-update]
# The client asks the reference server's release service on this machine for
# updates, never the public one; --offer-update makes that service offer a
# newer release (see devserver/run_local.sh).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
for arg in "$@"; do
  [[ $arg == --offer-update ]] || { echo "usage: $0 [--offer-update]" >&2; exit 2; }
done

tools/install-deps.sh

# The port is built into the client; devserver/run_local.sh listens on it.
release_port=${ZELVO_RELEASE_PORT:-48952}
export ZELVO_RELEASE_PORT=$release_port
build="$root/build/release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF -DZELVO_BENCH=OFF \
  -DZELVO_RELEASE_API_BASE="http://127.0.0.1:$release_port" >/dev/null
cmake --build "$build" -j"$(nproc)" --target zelvo_messenger

if [[ -x devserver/run_local.sh ]]; then
  exec devserver/run_local.sh "$@" "$build/zelvo_messenger"
fi
exec "$build/zelvo_messenger"
