#!/usr/bin/env bash
# Runs a test on the desktop ctest gave it (resource "desktop", see
# with_desktops.sh); outside such a run, on the desktop it was started in.
# A test that fails gets a closing line with its exit status and how long it
# ran, so a failure that printed nothing (a process that died at start)
# still says how it ended.
set -euo pipefail
group=${CTEST_RESOURCE_GROUP_0_DESKTOP:-}
if [[ -n "$group" && -n "${ZELVO_DESKTOPS_DIR:-}" ]]; then
  id=${group#id:}
  id=${id%%,*}
  # shellcheck disable=SC1090
  source "$ZELVO_DESKTOPS_DIR/desktop-$id.env"
fi
started=$SECONDS
status=0
"$@" || status=$?
if (( status != 0 )); then
  echo "on_desktop.sh: ${1##*/} ${*:2} ended with status $status after $((SECONDS - started)) s" \
    "on DISPLAY=${DISPLAY:-none}${WINEPREFIX:+ WINEPREFIX=$WINEPREFIX}" >&2
fi
exit "$status"
