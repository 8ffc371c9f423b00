#!/usr/bin/env bash
# Runs ctest once with the given arguments (the first is the build folder).
# No test is run again, except those labelled flaky_external (their verdict
# depends on the order in which an outside program, the screen reader,
# answers): each of those that failed runs once more, and a line
#   RETRIED <test>: <its first failure>
# is printed among the closing lines. Any other failure fails the run.
#   run_ctest.sh BUILD [CTEST ARGUMENTS...]
set -uo pipefail
build=${1:?usage: run_ctest.sh BUILD [CTEST ARGUMENTS...]}
shift

# ctest leaves the failed list of an earlier run in place when this one runs
# no test (none matched), so the list is cleared first.
failed_log="$build/Testing/Temporary/LastTestsFailed.log"
rm -f "$failed_log"
ctest --test-dir "$build" --output-on-failure "$@"
status=$?
(( status == 0 )) && exit 0

[[ -s "$failed_log" ]] || exit $status
mapfile -t failed < <(sed -E 's/^[0-9]+://' "$failed_log")
flaky=$(ctest --test-dir "$build" -N -L flaky_external 2>/dev/null | sed -nE 's/^ *Test +#[0-9]+: (.*)$/\1/p')

# The first line of a test's output in the last run that tells why it
# failed, or how ctest saw it end.
first_failure() {
  awk -v name="$1" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
    inside && /(Failure|FAILED|Error|error:|Traceback|Timeout|Exception)/ { print; exit }
  ' "$build/Testing/Temporary/LastTest.log" | cut -c1-300
}

retry=()
others=()
for name in "${failed[@]}"; do
  if grep -qxF -- "$name" <<<"$flaky"; then retry+=("$name"); else others+=("$name"); fi
done
reasons=()
for name in "${retry[@]}"; do
  reason=$(first_failure "$name")
  reasons+=("RETRIED $name: ${reason:-failed (see its output above)}")
done

retry_status=0
if (( ${#retry[@]} > 0 )); then
  # Names as exact expressions: ctest takes -R as a regular expression.
  pattern=$(printf '%s\n' "${retry[@]}" | sed -E 's/[][\.|$()*+?{}^\/]/\\&/g' | paste -sd'|')
  # Only the options that place the run (resources, jobs, labels) carry over.
  ctest --test-dir "$build" --output-on-failure "$@" -R "^($pattern)\$" || retry_status=$?
fi

echo
for line in "${reasons[@]}"; do echo "$line"; done
if (( ${#others[@]} > 0 )); then
  echo "Failed, not run again: ${others[*]}"
  exit 1
fi
(( retry_status == 0 )) || { echo "Failed again on their second run: ${retry[*]}"; exit 1; }
echo "Every failure was of a flaky_external test that passed on its second run."
exit 0
