#!/usr/bin/env bash
# Builds everything with the sanitizers, the benchmarks included (a benchmark
# that no longer compiles fails here), and runs every test: unit, gui and e2e.
# GUI and end-to-end tests run side by side, one test desktop each.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

tools/install-deps.sh

build="$root/build/test"
launcher=()
if command -v ccache >/dev/null; then
  # Objects are shared with other clones of the project on this machine.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON -DZELVO_BENCH=ON \
  -DZELVO_RELEASE_API_BASE=https://127.0.0.1:9 "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# intercept_tls_get_addr=0: with GCC 12's runtime, the leak check at exit
# can take a thread's dynamically allocated TLS block for one in an old
# glibc layout, read an address from before it, and crash its tracer
# ("Tracer caught signal 11"), which ends a clean run with status 1.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One test desktop per core, at least two; ctest hands each GUI and e2e test
# one of them (resource "desktop"). No failed test runs again, but for those
# labelled flaky_external (tests/support/run_ctest.sh), each re-run printed.
jobs=${ZELVO_TEST_JOBS:-$(nproc)}
desktops=${ZELVO_DESKTOPS:-$(nproc)}
(( desktops >= 2 )) || desktops=2
tests/support/with_standard_hosts.sh tests/support/with_desktops.sh "$desktops" \
  bash -c 'exec tests/support/run_ctest.sh "$0" --resource-spec-file "$ZELVO_DESKTOPS_DIR/resources.json" \
    --no-tests=error -j"$1" "${@:2}"' \
  "$build" "$jobs" "$@"
