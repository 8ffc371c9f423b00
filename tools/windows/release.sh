#!/usr/bin/env bash
# Makes the Windows release packages in build/windows-release: the archive
# zelvo_messenger.zip (the program, linked statically so no DLLs beside it,
# and the sound packs, under one folder zelvo_messenger) and the installer
# zelvo_messenger_installer.exe (NSIS, tools/windows/installer.nsi) with the
# same files. Prints the two paths.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# A build folder of its own: the published program asks the public release
# service, while the test build asks a loopback address (objects other than
# the one holding the address come from ccache).
build=$(ZELVO_WIN_BUILD="$root/build/windows-release" ZELVO_WIN_RELEASE_API_BASE=https://api.github.com \
  ZELVO_WIN_TARGETS=zelvo_messenger "$here/build.sh" | tail -n 1)

stage="$build/release/zelvo_messenger"
rm -rf "$build/release"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/zelvo_messenger.exe" "$build/zelvo_messenger.exe"
cp -r "$root/sounds" "$stage/sounds"
# Anything the program needs at run time besides system DLLs would show here.
if x86_64-w64-mingw32-objdump -p "$stage/zelvo_messenger.exe" | grep -i 'DLL Name' |
  grep -viE '(kernel32|user32|gdi32|comdlg32|winspool|winmm|shell32|shlwapi|comctl32|ole32|oleaut32|uuid|rpcrt4|advapi32|version|ws2_32|wininet|oleacc|uxtheme|crypt32|msvcrt|bcrypt|imm32|dwmapi|secur32|iphlpapi|msimg32|gdiplus|api-ms-win-)'; then
  echo "the program needs DLLs that are not part of Windows (listed above)" >&2
  exit 1
fi
rm -f "$build/zelvo_messenger.zip"
(cd "$build/release" && zip -qr "$build/zelvo_messenger.zip" zelvo_messenger)

rm -f "$build/zelvo_messenger_installer.exe"
makensis -V2 -NOCD -DSTAGE="$stage" -DVERSION_FILE="$build/zelvo_version.nsh" \
  -DOUTFILE="$build/zelvo_messenger_installer.exe" "$here/installer.nsi" >&2
echo "$build/zelvo_messenger.zip"
echo "$build/zelvo_messenger_installer.exe"
