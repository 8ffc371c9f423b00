# The Windows version resource of the program, and the version the installer
# carries: the four numbers of VERSION_TAG (src/update/version.h), the year
# minus 2000, 0, the alpha number and the patch number (0 without one), so
# v2026-alpha14 is 26.0.14.0. Included by the top-level CMakeLists.txt for
# Windows builds; writes ${CMAKE_BINARY_DIR}/zelvo_version.rc and
# ${CMAKE_BINARY_DIR}/zelvo_version.nsh (read by installer.nsi).
file(STRINGS "${PROJECT_SOURCE_DIR}/src/update/version.h" zelvo_tag_line
  REGEX "VERSION_TAG = \"v[0-9]+-alpha[0-9.]+\"")
if(NOT zelvo_tag_line MATCHES "\"(v([0-9][0-9][0-9][0-9])-alpha([0-9]+)(\\.([0-9]+))?)\"")
  message(FATAL_ERROR "VERSION_TAG in src/update/version.h is not a version tag")
endif()
set(ZELVO_VERSION_TAG "${CMAKE_MATCH_1}")
math(EXPR ZELVO_VERSION_MAJOR "${CMAKE_MATCH_2} - 2000")
math(EXPR ZELVO_VERSION_ALPHA "${CMAKE_MATCH_3}")  # leading zeros carry no meaning
set(ZELVO_VERSION_PATCH 0)
if(CMAKE_MATCH_5)
  math(EXPR ZELVO_VERSION_PATCH "${CMAKE_MATCH_5}")
endif()
set(ZELVO_VERSION_COMMAS "${ZELVO_VERSION_MAJOR},0,${ZELVO_VERSION_ALPHA},${ZELVO_VERSION_PATCH}")
set(ZELVO_VERSION_DOTS "${ZELVO_VERSION_MAJOR}.0.${ZELVO_VERSION_ALPHA}.${ZELVO_VERSION_PATCH}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.rc.in" "${CMAKE_BINARY_DIR}/zelvo_version.rc" @ONLY)
file(WRITE "${CMAKE_BINARY_DIR}/zelvo_version.nsh.new"
  "!define VERSION_TAG \"${ZELVO_VERSION_TAG}\"\n!define VERSION_NUMBERS \"${ZELVO_VERSION_DOTS}\"\n")
file(COPY_FILE "${CMAKE_BINARY_DIR}/zelvo_version.nsh.new" "${CMAKE_BINARY_DIR}/zelvo_version.nsh" ONLY_IF_DIFFERENT)
# A change of the tag configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/update/version.h")
