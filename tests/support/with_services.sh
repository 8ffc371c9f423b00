#!/usr/bin/env bash
# Runs a command inside the desktop the tests need: an X server (Xvfb), a
# window manager (openbox), a D-Bus session, an unlocked gnome-keyring-daemon,
# a notification daemon (dunst) and a system tray (trayer). Everything is
# stopped afterwards and the command's exit status is returned.
set -uo pipefail

work=$(mktemp -d /tmp/zelvo-services.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [[ -n "${DBUS_SESSION_BUS_PID:-}" ]] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$work" 2>/dev/null
  [[ -n "${keyring_pid:-}" ]] && kill "$keyring_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    (( SECONDS >= deadline )) && return 1
    sleep 0.1
  done
}

# Xvfb picks a free display number itself and writes it to the pipe: looking
# for lock files instead races with another desktop starting beside this one.
# Users have a window manager: it gives the focus to a window that opens and
# back to its owner when a dialog closes, and it decorates and places the
# windows. Its stock configuration, whatever is in this user's home.
# Now and then the window manager cannot open a display that has just
# answered (while other X servers start and stop beside it): the pair is
# started again, up to three times.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
start_display() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 20 test -s "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  wait_for 20 xdpyinfo || { echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_for 20 wm_running || { echo "openbox did not start"; cat "$work/openbox.log"; return 1; }
}
for attempt in 1 2 3; do
  xvfb_pid='' wm_pid=''
  if start_display >"$work/start.log" 2>&1; then
    pids+=("$xvfb_pid" "$wm_pid")
    break
  fi
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait "$wm_pid" "$xvfb_pid" 2>/dev/null
  if (( attempt == 3 )); then cat "$work/start.log"; exit 1; fi
done

export XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$work/data"
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
eval "$(dbus-launch --sh-syntax)"
export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID

# The keyring password is thrown away with the folder.
keyring_password=$(head -c 24 /dev/urandom | base64)
keyring_env=$(printf '%s' "$keyring_password" |
  gnome-keyring-daemon --unlock --components=secrets --control-directory="$work/keyring" 2>"$work/keyring.log")
eval "$(printf '%s\n' "$keyring_env" | sed -n 's/^\([A-Z_]*\)=\(.*\)$/export \1="\2"/p')"
keyring_pid=${GNOME_KEYRING_PID:-}
wait_for 20 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets ||
  { echo "gnome-keyring-daemon did not start"; cat "$work/keyring.log"; exit 1; }

dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
wait_for 20 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetNameOwner string:org.freedesktop.Notifications ||
  { echo "dunst did not start"; cat "$work/dunst.log"; exit 1; }

trayer --edge top --align right --widthtype pixel --width 200 --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
# The tray tests need the tray to be there when they start.
wait_for 20 python3 "$(dirname "$0")/tray_ready.py" || { echo "trayer did not start"; cat "$work/trayer.log"; exit 1; }

# Screen readers reach windows through the accessibility bus.
export NO_AT_BRIDGE=0
unset NO_AT_BRIDGE
export GTK_MODULES="${GTK_MODULES:+$GTK_MODULES:}gail:atk-bridge"

# Tests that touch the keyring check this before they write to it, so that
# none of them ever writes to a developer's own keyring.
export ZELVO_TEST_DESKTOP=1

"$@"
status=$?
exit $status
