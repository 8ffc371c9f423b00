# CMake toolchain for the Windows cross-build on Debian: mingw-w64 with posix
# threads (std::thread and std::mutex need them), dependencies from the cache
# that build-deps.sh fills (ZELVO_WIN_DEPS_PREFIX).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELVO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVO_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZELVO_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZELVO_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZELVO_WIN_DEPS_PREFIX AND DEFINED ENV{ZELVO_WIN_DEPS_PREFIX})
  set(ZELVO_WIN_DEPS_PREFIX $ENV{ZELVO_WIN_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ZELVO_MINGW_TRIPLET} ${ZELVO_WIN_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe without libstdc++/libgcc/winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
