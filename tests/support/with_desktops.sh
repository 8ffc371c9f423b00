#!/usr/bin/env bash
# Runs a command beside N test desktops (with_services.sh each: Xvfb, window
# manager, D-Bus session, keyring, notification daemon, tray), so that GUI and
# end-to-end tests can run side by side, one desktop each.
#   with_desktops.sh N COMMAND...
# The command runs inside desktop 0's environment and finds in
# $ZELVO_DESKTOPS_DIR:
#   resources.json       ctest's resource file, one "desktop" per desktop
#   desktop-I.env        what on_desktop.sh sources to enter desktop I
# Everything is stopped afterwards and the command's exit status is returned.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
count=${1:?usage: with_desktops.sh N COMMAND...}
shift
(( count >= 1 )) || { echo "with_desktops.sh: N must be at least 1" >&2; exit 2; }

dir=$(mktemp -d /tmp/zelvo-desktops.XXXXXX)
chmod 700 "$dir"
pids=()
cleanup() {
  for ((i = 0; i < count; i++)); do touch "$dir/stop-$i"; done
  wait "${pids[@]}" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# What a test needs to enter a desktop: its X display, its session bus, its
# keyring and its accessibility setup. Written once the desktop is up; it then
# waits for its stop file.
read -r -d '' keep <<'SCRIPT'
env_file=$1 stop_file=$2
for name in DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_DATA_HOME GNOME_KEYRING_CONTROL \
            SSH_AUTH_SOCK GTK_MODULES ZELVO_TEST_DESKTOP; do
  [[ -v $name ]] && printf 'export %s=%q\n' "$name" "${!name}"
done >"$env_file.tmp"
echo 'unset NO_AT_BRIDGE' >>"$env_file.tmp"
mv "$env_file.tmp" "$env_file"
while [[ ! -e $stop_file ]]; do sleep 0.2; done
SCRIPT

for ((i = 0; i < count; i++)); do
  "$here/with_services.sh" bash -c "$keep" desktop "$dir/desktop-$i.env" "$dir/stop-$i" \
    >"$dir/desktop-$i.log" 2>&1 &
  pids+=($!)
done
deadline=$((SECONDS + 120))
for ((i = 0; i < count; i++)); do
  until [[ -s "$dir/desktop-$i.env" ]]; do
    if ! kill -0 "${pids[$i]}" 2>/dev/null || (( SECONDS >= deadline )); then
      echo "test desktop $i did not start:" >&2
      cat "$dir/desktop-$i.log" >&2
      exit 1
    fi
    sleep 0.1
  done
done

"$here/desktop_resources.sh" "$count" >"$dir/resources.json"

export ZELVO_DESKTOPS_DIR="$dir"
# shellcheck disable=SC1090
source "$dir/desktop-0.env"
"$@"
status=$?
exit $status
