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
# A Windows test that runs far longer than any should gets, once, the
# resident memory of the Wine processes and the stack of every thread in its
# Wine prefix, so a hang or a runaway loop says where it is while it lasts.
watcher=
if [[ -n "${WINEPREFIX:-}" && "${1##*/}" == wine ]]; then
  (
    for ((t = 0; t < ${ZELVO_WINE_STACKS_AFTER:-200}; t++)); do sleep 1 </dev/null >/dev/null 2>&1; done
    {
      echo "on_desktop.sh: ${*:2} still running after $((SECONDS - started)) s; Wine processes (resident KiB):"
      ps -eo pid,rss,vsz,etimes,args | grep -E '[.]exe' || true
      echo "on_desktop.sh: stacks of every thread in $WINEPREFIX:"
      timeout 60 winedbg --command "bt all" </dev/null 2>&1 || true
      echo "on_desktop.sh: end of stacks"
    } >&2
  ) &
  watcher=$!
fi
"$@" || status=$?
if [[ -n "$watcher" ]]; then
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
fi
if (( status != 0 )); then
  echo "on_desktop.sh: ${1##*/} ${*:2} ended with status $status after $((SECONDS - started)) s" \
    "on DISPLAY=${DISPLAY:-none}${WINEPREFIX:+ WINEPREFIX=$WINEPREFIX}" >&2
fi
exit "$status"
