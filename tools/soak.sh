#!/usr/bin/env bash
# Soak run: tools/soak.sh [N]   (N rounds, 1000 unless given)
#
# Runs the client built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the ./test.sh build, build/test, or $ZELVO_SOAK_BUILD) on a test desktop
# against the reference server, for N rounds of: messages and a small file
# arrive, the connection is lost (a kick; every 100th round a server
# restart), the client logs in again. Every 100 rounds it prints the
# client's open descriptors, threads and private memory; it fails when they
# grow or when anything crashes or a sanitizer reports. Not part of
# ./test.sh: it takes about an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-1000}
build=${ZELVO_SOAK_BUILD:-$root/build/test}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON -DZELVO_BENCH=ON \
    -DZELVO_RELEASE_API_BASE=https://127.0.0.1:9 "${launcher[@]}" >/dev/null
fi
grep -q '^ZELVO_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" || {
  echo "soak.sh: $build is not a sanitizer build (ZELVO_SANITIZE=ON)" >&2
  exit 2
}
cmake --build "$build" --target zelvo_messenger -j"$(nproc)"

export ZELVO_BINARY="$build/zelvo_messenger"
export ZELVO_SOURCE_DIR="$root"
# A small quarantine, so that freed memory held back by the sanitizer does
# not read as growth; leaks are still reported when the client ends.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:quarantine_size_mb=16:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec tests/support/with_desktops.sh 1 python3 "$root/tools/soak.py" "$rounds"
