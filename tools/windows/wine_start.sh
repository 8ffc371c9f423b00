#!/usr/bin/env bash
# Starts a Windows program under Wine, as `wine` does, for the test runs.
# Now and then Wine fails to start a process at all: it ends within a few
# hundredths of a second, with no output, before the program ran (seen once
# in about a thousand starts, with two starts side by side). Such a start,
# a failure within 100 ms, far less than the program needs to start, is made
# once more, with a line that says so; a program that ran is never started
# again, so a test's own verdict always stands.
#   wine_start.sh PROGRAM [ARGUMENTS...]
set -u
real=${ZELVO_REAL_WINE:-/usr/bin/wine}
started=$(date +%s%N)
"$real" "$@"
status=$?
(( status == 0 )) && exit 0
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
if (( elapsed_ms < 100 )); then
  echo "wine_start.sh: Wine ended with status $status after $elapsed_ms ms, before ${1##*\\} ran; starting it once more" >&2
  exec "$real" "$@"
fi
exit "$status"
