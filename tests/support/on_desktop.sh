#!/usr/bin/env bash
# Runs a test on the desktop ctest gave it (resource "desktop", see
# with_desktops.sh); outside such a run, on the desktop it was started in.
set -euo pipefail
group=${CTEST_RESOURCE_GROUP_0_DESKTOP:-}
if [[ -n "$group" && -n "${ZELVO_DESKTOPS_DIR:-}" ]]; then
  id=${group#id:}
  id=${id%%,*}
  # shellcheck disable=SC1090
  source "$ZELVO_DESKTOPS_DIR/desktop-$id.env"
fi
exec "$@"
