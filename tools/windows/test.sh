#!/usr/bin/env bash
# Runs the Windows build's tests under Wine in a fresh Wine prefix: the unit
# tests headless, the GUI tests inside Xvfb. Cross-builds first (build.sh).
# Extra arguments go to ctest (e.g. -R NetTls).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# Under the hosts file of a standard installation, as the Linux run: there
# "localhost" is both 127.0.0.1 and ::1, and the cases that need both run.
if [[ "${ZELVO_STANDARD_HOSTS:-}" != active ]]; then
  exec "$root/tests/support/with_standard_hosts.sh" "$0" "$@"
fi
build=$("$here/build.sh" | tail -n 1)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-wine.XXXXXX")
# Every Windows program of the run starts through wine_start.sh, which
# starts once more a process that Wine failed to start at all (and says so).
mkdir -p "$scratch/bin"
ln -s "$here/wine_start.sh" "$scratch/bin/wine"
export ZELVO_REAL_WINE
ZELVO_REAL_WINE=$(command -v wine)
export PATH="$scratch/bin:$PATH"
desktop_pids=()
cleanup() {
  for prefix in "$scratch"/prefix*; do
    [[ -d "$prefix" ]] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  done
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh prefix per run: nothing of an earlier run (credentials, the ROOT
# store, registry) can leak into this one. Mono and Gecko are not needed, and
# Wine's menu builder would write the installer's shortcuts as menu entries
# into the real home folder.
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
# No test runs again (tests/support/run_ctest.sh): the TLS cases that add the
# test CA to the prefix's ROOT store hold a resource lock instead.
# Left out by name: Receiving.SavesEachEntryOrFailsItAlone. Under Wine each
# saved file's Zone.Identifier stream is a file of its own; the case of many
# entries of one name then runs past the time-out, and a stray
# "Zone.Identifier" file is left beside the files of a failed entry. A fault
# to find (in the marking or in Wine's streams).
"$root/tests/support/run_ctest.sh" "$build" -L unit \
  -E '^(devserver_tests|unit:Receiving\.SavesEachEntryOrFailsItAlone)$' --no-tests=error \
  -j"${ZELVO_JOBS:-2}" "$@" || status=1
stop_wine

# Wine desktops side by side, as the Linux run's test desktops: each its own
# Xvfb, window manager (openbox, as users have: Wine's windows are stacked,
# raised and focused through it) and Wine prefix with its own server, copied
# from the prepared one. ctest hands each GUI test one of them (resource
# "desktop", entered by tests/support/on_desktop.sh).
desktops=${ZELVO_WIN_DESKTOPS:-2}
export ZELVO_DESKTOPS_DIR="$scratch/desktops"
mkdir -p "$ZELVO_DESKTOPS_DIR"
start_desktop() {
  local i=$1 display_file="$scratch/display-$1" display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  desktop_pids+=($!)
  for _ in $(seq 300); do [[ -s "$display_file" ]] && break; sleep 0.1; done
  [[ -s "$display_file" ]] || { echo "Xvfb of Wine desktop $i did not start" >&2; return 1; }
  display=":$(head -n 1 "$display_file")"
  DISPLAY=$display openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
  desktop_pids+=($!)
  for _ in $(seq 200); do
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  cp -a "$scratch/prefix" "$scratch/prefix-$i"
  printf 'export DISPLAY=%q WINEPREFIX=%q\n' "$display" "$scratch/prefix-$i" >"$ZELVO_DESKTOPS_DIR/desktop-$i.env"
  (export DISPLAY=$display WINEPREFIX="$scratch/prefix-$i"; start_wine)
}
echo "== GUI tests under Wine, $desktops desktops side by side"
for ((i = 0; i < desktops; i++)); do start_desktop "$i"; done
"$root/tests/support/desktop_resources.sh" "$desktops" >"$ZELVO_DESKTOPS_DIR/resources.json"
# ctest lists the tests (each GUI test a process of its own) on desktop 0.
# shellcheck disable=SC1091
source "$ZELVO_DESKTOPS_DIR/desktop-0.env"
# Every GUI test that can run on Windows runs; those left out are named here,
# each with its reason. The first run of the whole suite under Wine found
# these; each is a fault to find (in the program, in the test or in Wine) and
# comes back once it is mended.
gui_excluded=(
  # Under Wine with openbox the window manager focuses a window that Wine
  # maps without activating it (SW_SHOWNA): the window stays shown, but the
  # typing moves to it.
  'ChatWindowTest.IncomingMessageTakesTheFocusOnlyFromAUserWhoIsNotWorkingElsewhere'
  'ChatWindowTest.ErrorRowNeverFocusesAHiddenWindowNorLeavesAWindowInUse'
  # After the offer question the focus does not come back to the input.
  'FileTransfer.OfferQuestionWaitsWhileTheUserTypes'
  # The native list's best width (its columns and frame) makes the dialog
  # 402 pixels wide, not the 400 asked for.
  'ServerInfoDialog.LayoutAndKeys'
  # The progress dialog is the native one, which the tests do not find as a
  # window of the program.
  'RealProgressDialog.CancelButtonIsReportedAtOnceAndOnce'
  'RealProgressDialog.SessionEndingClosesItAndCancels'
  'Windows/ReadableWindow.EveryLabelFitsWhenTheWindowFirstOpens/UpdateProgressDialog'
  'Windows/ReadableWindow.EveryLabelFitsWhenTheWindowFirstOpens/UpdateProgressDialogLate'
  # The system theme gives some controls colours other than the toolkit's.
  'TenWindows/WindowLook.SystemThemeHereLeavesEveryControlInTheToolkitsColours/(MainFrame|ServerInfoDialog)'
  'TenWindows/WindowLook.SystemThemeHereLeavesEveryControlInTheToolkitsColours/(AdminDialog|ChatDialog)'
  'TenWindows/WindowLook.SystemThemeHereLeavesEveryControlInTheToolkitsColours/(HistoryWindow|SearchHistoryWindow)'
  # The keypad's Enter through the simulator.
  'Keys/ChatWindowKeys.EnterSendsShiftEnterInsertsALineFeed/(Shift)?KeypadEnter'
  'ChoiceDialogKeys.KeypadEnterOnTheClosedChoiceApplies'
  'ChatLinksTest.KeypadEnterOpensTooButEnterWithAModifierDoesNot'
  # A chat window brought forward by the program (Ctrl+Tab, an activated
  # message notification) becomes the active one under Wine with openbox,
  # with the focus in its input, and then loses both at once: the window the
  # key was pressed in comes back, and then another shown chat window
  # (the activation events of one Ctrl+Tab from carl: "carl- bob+ bob* bob-
  # carl+ carl* carl- dora+ dora*"). The simulator's keys reach Wine without
  # passing through X, so the window manager sees no user time newer than
  # the last click, and takes the activation for one it may refuse. Not yet
  # found how to give it one.
  'ChatKeysTest.(CtrlTabGoesRoundTheShownWindowsNewestMessageFirst|ANewMessageMovesItsWindowToTheFront)'
  'ChatKeysTest.CtrlTabInTheMainWindowGoesToTheNewestUnreadMessage'
  'ChatWindowTest.MessagesToAWindowNotInUseShareOneNotificationThatBringsItBack'
)
exclude=()
# ZELVO_WIN_RUN_EXCLUDED=1 runs them too, for work on one of them (with -R).
if (( ${#gui_excluded[@]} > 0 )) && [[ "${ZELVO_WIN_RUN_EXCLUDED:-}" != 1 ]]; then
  exclude=(-E "^gui:($(IFS='|'; echo "${gui_excluded[*]}"))\$")
fi
"$root/tests/support/run_ctest.sh" "$build" -L gui "${exclude[@]}" --no-tests=error \
  --resource-spec-file "$ZELVO_DESKTOPS_DIR/resources.json" -j"$desktops" "$@" || status=1
for ((i = 0; i < desktops; i++)); do
  WINEPREFIX="$scratch/prefix-$i" wineserver -k >/dev/null 2>&1 || true
done
exit $status
