#!/usr/bin/env bash
# Prints the NSIS definitions of the files the installer puts in place,
# one by one, for tools/windows/installer.nsi (which runs this through
# !system with the folder it packs, release.sh's stage):
#   INSTALL_FILES   places every file of the stage under $INSTDIR
#   WRITE_LIST      writes that list to the file handle in $R0, one path
#                   relative to $INSTDIR a line, then the folders, deepest
#                   first, each ending with a backslash
#   REMOVE_FILES    deletes those files by name, then the folders if empty
# so that uninstall and upgrade remove what was installed and nothing else.
set -euo pipefail
stage=${1:?usage: installer_files.sh <stage folder>}
cd "$stage"

files=()
while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(find . -type f -print0 | LC_ALL=C sort -z)
dirs=()
while IFS= read -r -d '' d; do dirs+=("${d#./}"); done < <(find . -mindepth 1 -type d -print0 | LC_ALL=C sort -rz)
[[ ${#files[@]} -gt 0 ]] || { echo "installer_files.sh: $stage holds no files" >&2; exit 1; }

# Names go into NSIS strings as they are: refuse what would need escaping
# there ($ " ` and line breaks), and a backslash, which Windows reads as a
# folder separator, rather than install a name changed.
for name in "${files[@]}" "${dirs[@]}"; do
  if [[ "$name" == *[\$\"\`\\]* || "$name" == *$'\n'* || "$name" == *$'\r'* ]]; then
    echo "installer_files.sh: a name the installer cannot write: $name" >&2
    exit 1
  fi
done
win() { printf '%s' "${1//\//\\}"; }

echo '!macro INSTALL_FILES'
current=.
for f in "${files[@]}"; do
  dir=$(dirname "$f")
  if [[ "$dir" != "$current" ]]; then
    if [[ "$dir" == . ]]; then echo '  SetOutPath "$INSTDIR"'; else echo "  SetOutPath \"\$INSTDIR\\$(win "$dir")\""; fi
    current=$dir
  fi
  echo "  File \"$stage/$f\""
done
echo '  SetOutPath "$INSTDIR"'
echo '!macroend'

echo '!macro WRITE_LIST'
for f in "${files[@]}"; do echo "  FileWrite \$R0 \"$(win "$f")\$\\r\$\\n\""; done
for d in "${dirs[@]}"; do echo "  FileWrite \$R0 \"$(win "$d")\\\$\\r\$\\n\""; done
echo '!macroend'

echo '!macro REMOVE_FILES'
for f in "${files[@]}"; do echo "  Delete \"\$INSTDIR\\$(win "$f")\""; done
for d in "${dirs[@]}"; do echo "  RMDir \"\$INSTDIR\\$(win "$d")\""; done
echo '!macroend'
