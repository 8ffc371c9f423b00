#!/usr/bin/env bash
# Runs fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, side by side:
#   fuzz/run.sh SECONDS [TARGET...]      (all targets unless named)
# Builds them with clang in build/fuzz first. New inputs go to
# build/fuzz/corpus/TARGET, inputs that crash to build/fuzz/artifacts/TARGET;
# copy a crashing input into fuzz/corpus/TARGET once it is fixed, so that
# ./test.sh replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
if (( ${#targets[@]} == 0 )); then
  targets=(session_lines file_data user_settings client_conf save_names server_replies chat_log)
fi

build="$root/build/fuzz"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELVO_SANITIZE=ON -DZELVO_FUZZ=ON -DZELVO_TESTS=OFF -DZELVO_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 -close_fd_mask=1 \
    -artifact_prefix="$build/artifacts/$name/" "$build/corpus/$name" "fuzz/corpus/$name" \
    >"$build/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for k in "${!targets[@]}"; do
  if wait "${pids[$k]}"; then
    result=clean
  else
    result="FAILED (see $build/${targets[$k]}.log)"
    status=1
  fi
  stats=$(grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units' "$build/${targets[$k]}.log" | tr '\n' ' ' || true)
  echo "${targets[$k]}: $result $stats"
done
exit $status
