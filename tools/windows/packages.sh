#!/usr/bin/env bash
# Installs the Debian packages the Windows cross-build and the Wine test run
# need, skipping those already present. With --sources it also makes sure
# apt knows the source packages (deb-src lines mirroring the deb lines).
# Needs root or sudo.
set -euo pipefail

wanted=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake make pkg-config perl dpkg-dev autoconf automake libtool
  wine wine64 xvfb xauth zip nsis ca-certificates xz-utils nlohmann-json3-dev
)

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

need_update=0
if [[ "${1:-}" == "--sources" ]]; then
  list=/etc/apt/sources.list.d/zelvo-deb-src.sources
  if ! grep -rqsE '^\s*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    tmp=$(mktemp)
    # deb822 files: the same stanzas with Types: deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -e "$f" && "$f" != "$list" ]] || continue
      # Debian's own archives, known by the path of their address.
      grep -qE '/debian(-security)?/?([[:space:]]|$)' "$f" || continue
      sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp"
      echo >>"$tmp"
    done
    if [[ -s "$tmp" ]]; then
      "${sudo[@]}" install -m 0644 "$tmp" "$list"
    fi
    # one-line format: deb -> deb-src.
    if [[ -f /etc/apt/sources.list ]] && grep -qE '^\s*deb\s' /etc/apt/sources.list; then
      grep -E '^\s*deb\s' /etc/apt/sources.list | sed -E 's/^\s*deb\s/deb-src /' >"$tmp"
      "${sudo[@]}" install -m 0644 "$tmp" /etc/apt/sources.list.d/zelvo-deb-src.list
    fi
    rm -f "$tmp"
    need_update=1
  fi
fi

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if [[ ${#missing[@]} -gt 0 || $need_update -eq 1 ]]; then
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
