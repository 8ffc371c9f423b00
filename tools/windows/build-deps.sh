#!/usr/bin/env bash
# Builds the Windows dependencies (OpenSSL 3, wxWidgets 3.2 for MSW, libcurl
# with OpenSSL, libsodium, GoogleTest) from Debian's source packages with
# mingw-w64, all static, into a cache folder outside the clone:
#   ${ZELVO_WIN_DEPS:-$HOME/.cache/zelvo-win-deps}/<key>
# where <key> is a hash of this script, so a change to the recipe builds
# afresh and an unchanged one reuses the cache. Prints the prefix on its last
# line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=${ZELVO_JOBS:-2}

key=$(sha256sum <"$here/build-deps.sh" | cut -c1-16)
root=${ZELVO_WIN_DEPS:-$HOME/.cache/zelvo-win-deps}
prefix="$root/$key"
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

"$here/packages.sh" --sources

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix
export AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix RC=$host-windres WINDRES=$host-windres
export STRIP=$host-strip

mkdir -p "$root"
work=$(mktemp -d "$root/build.XXXXXX")
log="$work/build.log"
# On failure the work folder stays for a look; its log ends with the error.
trap 'echo "dependency build failed; see $log" >&2; tail -n 30 "$log" >&2' ERR
# Installed straight into the final folder: wx-config, pkg-config and libtool
# files record the prefix they were built for. It counts only once complete.
stage="$prefix"
rm -rf "$stage"
mkdir -p "$stage"
export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig"
unset PKG_CONFIG_PATH

step() { echo "== $* ($(date -u +%H:%M:%S))" >&2; }

# apt-get source, newest version that downloads first: the current security
# version of a package sometimes has no complete source in the archive.
fetch() {
  local pkg=$1 dir=$2 v
  mkdir -p "$work/src/$dir"
  for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    if (cd "$work/src/$dir" && apt-get source -qq "$pkg=$v" >>"$log" 2>&1); then
      echo "$pkg $v" >>"$work/versions"
      find "$work/src/$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
      return 0
    fi
    rm -rf "${work:?}/src/$dir"/*
  done
  echo "no source package for $pkg could be fetched" >&2
  return 1
}

step openssl
src=$(fetch openssl openssl)
(cd "$src" &&
  CC=gcc AR=ar RANLIB=ranlib RC=windres ./Configure mingw64 --cross-compile-prefix=$host- \
    no-tests no-shared --prefix="$stage" --libdir=lib >>"$log" 2>&1 &&
  make -s -j"$jobs" build_libs >>"$log" 2>&1 &&
  make -s install_dev >>"$log" 2>&1)

step libsodium
src=$(fetch libsodium libsodium)
(cd "$src" &&
  { [[ -x configure ]] || autoreconf -fi >>"$log" 2>&1; } &&
  ./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static \
    --disable-pie >>"$log" 2>&1 &&
  make -s -j"$jobs" >>"$log" 2>&1 && make -s install >>"$log" 2>&1)

step curl
src=$(fetch curl curl)
(cd "$src" &&
  { [[ -x configure ]] || autoreconf -fi >>"$log" 2>&1; } &&
  ./configure -q --host=$host --prefix="$stage" --disable-shared --enable-static \
    --with-openssl="$stage" --without-zlib --without-brotli --without-zstd \
    --without-libidn2 --without-nghttp2 --without-libpsl --without-libssh2 \
    --without-librtmp --without-libgsasl --disable-ldap --disable-ldaps \
    --disable-manual --disable-docs --without-ca-bundle --without-ca-path \
    LIBS="-lcrypt32 -lws2_32 -lbcrypt" >>"$log" 2>&1 &&
  make -s -j"$jobs" -C lib >>"$log" 2>&1 &&
  make -s -C lib install >>"$log" 2>&1 && make -s -C include install >>"$log" 2>&1 &&
  make -s install-pkgconfigDATA >>"$log" 2>&1)

step googletest
src=$(fetch googletest googletest)
cat >"$work/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $RC)
set(CMAKE_FIND_ROOT_PATH /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TOOLCHAIN
cmake -S "$src" -B "$work/build/googletest" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_GMOCK=ON >>"$log" 2>&1
cmake --build "$work/build/googletest" -j"$jobs" >>"$log" 2>&1
cmake --install "$work/build/googletest" >>"$log" 2>&1

step wxwidgets
src=$(fetch wxwidgets3.2 wxwidgets)
# Debian's source drops the bundled image, XML and (some) other libraries:
# leave out what is missing rather than picking up nothing at link time.
# The program uses only the base and core libraries, so the other libraries
# (Scintilla above all, which alone is a large part of the build) are left
# out too.
wxopts=(--without-libpng --without-libjpeg --without-libtiff --without-expat
  --disable-svg --without-libxpm --without-liblzma --without-libmspack
  --disable-webview --disable-mediactrl --disable-xrc --without-opengl
  --disable-html --disable-stc --disable-richtext --disable-aui
  --disable-propgrid --disable-ribbon)
[[ -d "$src/src/zlib" ]] && wxopts+=(--with-zlib=builtin) || wxopts+=(--without-zlib)
[[ -d "$src/3rdparty/pcre" ]] && wxopts+=(--with-regex=builtin) || wxopts+=(--without-regex)
mkdir -p "$work/build/wx"
(cd "$work/build/wx" &&
  "$src/configure" -q --host=$host --prefix="$stage" --with-msw --disable-shared \
    --disable-debug_info --enable-unicode "${wxopts[@]}" >>"$log" 2>&1 &&
  make -s -j"$jobs" >>"$log" 2>&1 && make -s install >>"$log" 2>&1)

step done
cp "$work/versions" "$stage/VERSIONS"
# Other keys are builds of older scripts.
find "$root" -mindepth 1 -maxdepth 1 -type d ! -name "build.*" ! -name "$key" -exec rm -rf {} +
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
