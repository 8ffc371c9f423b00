#!/usr/bin/env bash
# Runs the Windows build's tests under Wine in a fresh Wine prefix: the unit
# tests headless, the GUI tests inside Xvfb. Cross-builds first (build.sh).
# Extra arguments go to ctest (e.g. -R NetTls).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$("$here/build.sh" | tail -n 1)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-wine.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
  WINEPREFIX="$scratch/prefix" wineserver -k >/dev/null 2>&1 || true
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh prefix per run: nothing of an earlier run (credentials, the ROOT
# store, registry) can leak into this one. Mono and Gecko are not needed.
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot --init >/dev/null 2>&1
wineserver -w

# The update hand-over test's two installers, made as release.sh makes the
# release's: the program of this build with a file release.txt naming A or B.
installers="$scratch/installers"
for release in A B; do
  stage="$installers/$release/zelvo_messenger"
  mkdir -p "$stage"
  x86_64-w64-mingw32-strip -o "$stage/zelvo_messenger.exe" "$build/zelvo_messenger.exe"
  cp -r "$root/sounds" "$stage/sounds"
  echo "$release" >"$stage/release.txt"
  makensis -V1 -DCOMPRESSOR=zlib -DSTAGE="$stage" -DVERSION_FILE="$build/zelvo_version.nsh" \
    -DOUTFILE="$installers/installer_${release,,}.exe" "$here/installer.nsi"
done
# The archive hand-over test's program folder (release A unpacked) and
# release B's archive, in release.sh's layout. The entries are stored: the
# test's stand-in for PowerShell's Expand-Archive (Wine has none) reads no
# other kind.
archives="$scratch/archives"
mkdir -p "$archives/stand_in"
cp -r "$installers/A/zelvo_messenger" "$archives/program_a"
(cd "$installers/B" && zip -q -0 -r "$archives/archive_b.zip" zelvo_messenger)
cp "$build/powershell_stand_in/powershell.exe" "$archives/stand_in/"
ZELVO_TEST_ARCHIVES=$(winepath -w "$archives")
export ZELVO_TEST_ARCHIVES
ZELVO_TEST_INSTALLERS=$(winepath -w "$installers")
export ZELVO_TEST_INSTALLERS
wineserver -w

# One Wine server, with Wine's own service processes, for each phase, started
# here rather than by the first test: those processes would inherit that
# test's output pipe, and ctest would count the test as running (holding a
# slot, and timing out under a server that stays) until the server ended.
start_wine() {
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1
}
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
}

status=0
echo "== unit tests under Wine (headless)"
start_wine
# A failed test runs once more, as in ./test.sh: the TLS cases that add the
# test CA to the prefix's ROOT store can meet one another there.
ctest --test-dir "$build" -L unit -E '^devserver_tests$' --output-on-failure --no-tests=error \
  --repeat until-pass:2 -j"${ZELVO_JOBS:-2}" "$@" || status=1
stop_wine

echo "== GUI tests under Wine in Xvfb"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [[ -s "$scratch/display" ]] && break; sleep 0.1; done
[[ -s "$scratch/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
display=$(head -n 1 "$scratch/display")
export DISPLAY=":$display"
# A window manager, as users have: Wine's windows are stacked, raised and
# focused through it (the restore test needs that), with its stock
# configuration.
openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
start_wine
# Each GUI test starts a process of its own, about 3 s under Wine: the run
# takes the windows that must work on Windows (the contact list, the main
# window, the login dialog, the restore of the window), the self-update with
# its hand-over to the installer and to the archive script.
# ZELVO_WIN_GUI_TESTS=all runs every one.
gui_filter=(-R '^gui:(ContactList|MainFrame|MainWindow|LoginDialog|UpdateTest|RestoreWindow|[A-Za-z]+/(ReleaseCheckBoxes|UpdateFailure|TricklingService))')
[[ "${ZELVO_WIN_GUI_TESTS:-}" == all ]] && gui_filter=()
ctest --test-dir "$build" -L gui "${gui_filter[@]}" --output-on-failure --no-tests=error \
  --repeat until-pass:2 "$@" || status=1
exit $status
