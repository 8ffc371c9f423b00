#!/usr/bin/env bash
# Prints ctest's resource file for N test desktops (resource "desktop", ids
# 0 to N-1, one slot each): what with_desktops.sh and the Windows leg hand
# to ctest's --resource-spec-file option.
#   desktop_resources.sh N
set -euo pipefail
count=${1:?usage: desktop_resources.sh N}
printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktop": ['
for ((i = 0; i < count; i++)); do
  (( i > 0 )) && printf ', '
  printf '{"id": "%d", "slots": 1}' "$i"
done
printf ']}]}\n'
