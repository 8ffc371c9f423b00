#!/usr/bin/env bash
# Builds everything with the sanitizers and runs every test: unit, gui and e2e.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

tools/install-deps.sh

build="$root/build/test"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON -DZELVO_BENCH=OFF \
  -DZELVO_RELEASE_API_BASE=https://127.0.0.1:9 >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

tests/support/with_standard_hosts.sh tests/support/with_services.sh \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" "$@"
