#!/usr/bin/env bash
# Cross-builds the Windows program, the unit tests and the GUI tests with
# mingw-w64 into build/windows (or $ZELVO_WIN_BUILD; ZELVO_WIN_TARGETS picks
# other targets). Builds the dependencies first when the cache lacks them
# (build-deps.sh). Prints the build folder on its last line.
# ZELVO_WIN_RELEASE_API_BASE names the release service the program asks;
# unset, a loopback address where nothing listens (a build with tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${ZELVO_JOBS:-2}

"$here/packages.sh"
prefix=$("$here/build-deps.sh" | tail -n 1)
[[ -f "$prefix/.complete" ]] || { echo "the dependency build failed" >&2; exit 1; }
build=${ZELVO_WIN_BUILD:-$root/build/windows}
# Found libraries are cached with their paths: a new dependency folder
# (another recipe) needs a fresh configure.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -qxF "ZELVO_WIN_DEPS_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt"; then
  rm -f "$build/CMakeCache.txt"
fi

# nlohmann/json is header-only, so the host's copy serves; it gets a folder of
# its own so that no other host header can reach the cross-compiler.
json="$build/host-json"
mkdir -p "$json/include" "$json/share/cmake"
ln -sfn /usr/include/nlohmann "$json/include/nlohmann"
rm -rf "$json/share/cmake/nlohmann_json"
cp -r /usr/share/cmake/nlohmann_json "$json/share/cmake/"

launcher=()
if command -v ccache >/dev/null; then
  # Paths below the clone are hashed relative to it, so another clone on this
  # machine (CI's) finds the objects of this one.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
  -DZELVO_WIN_DEPS_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DZELVO_BENCH=OFF -DZELVO_TESTS=ON \
  -DZELVO_RELEASE_API_BASE="${ZELVO_WIN_RELEASE_API_BASE:-}" \
  -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=TRUE \
  -Dnlohmann_json_DIR="$json/share/cmake/nlohmann_json" \
  "${launcher[@]}" >&2
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target ${ZELVO_WIN_TARGETS:-zelvo_messenger unit_tests gui_tests expand_archive} >&2
echo "$build"
