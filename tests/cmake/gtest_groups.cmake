# Registers a GoogleTest program's tests with ctest, one ctest test per test
# suite (one process runs the whole suite) or, with PER_TEST, one per test.
# The list is read from the program (--gtest_list_tests) each time ctest
# starts, so a new test needs no new configure.
#
#   zelvo_add_gtest_groups(TARGET t LABEL l TIMEOUT s [PER_TEST]
#                          [PER_TEST_SUITES regex] [DESKTOP_SUITES regex] [LAUNCHER cmd...]
#                          [ROOT_STORE_TESTS regex] [FLAKY_EXTERNAL_SUITES regex])
#
# Suites whose name matches PER_TEST_SUITES run one process per test even
# when the rest are grouped: their tests depend on a fresh toolkit (the first
# window of a process learns the window manager's frame, and later windows are
# shown at another moment).
#
# Suites whose name matches DESKTOP_SUITES take one test desktop each (ctest
# resource "desktop"), and run through LAUNCHER, which enters that desktop.
#
# Tests whose ctest name matches ROOT_STORE_TESTS change the one trust store
# of the Wine prefix and hold the resource lock "root_store": two of them
# never run at once.
#
# Suites matching FLAKY_EXTERNAL_SUITES also carry the label flaky_external:
# their verdict depends on the order in which an outside program (the screen
# reader) answers, and tests/support/run_ctest.sh runs them once more, saying
# so, when they fail.
function(zelvo_add_gtest_groups)
  cmake_parse_arguments(ARG "PER_TEST" "TARGET;LABEL;TIMEOUT;DESKTOP_SUITES;PER_TEST_SUITES;ROOT_STORE_TESTS;FLAKY_EXTERNAL_SUITES" "LAUNCHER" ${ARGN})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_groups.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT "
set(_exe [==[$<TARGET_FILE:${ARG_TARGET}>]==])
set(_emulator [==[$<TARGET_PROPERTY:${ARG_TARGET},CROSSCOMPILING_EMULATOR>]==])
set(_label [==[${ARG_LABEL}]==])
set(_timeout [==[${ARG_TIMEOUT}]==])
set(_per_test [==[${ARG_PER_TEST}]==])
set(_desktop_suites [==[${ARG_DESKTOP_SUITES}]==])
set(_per_test_suites [==[${ARG_PER_TEST_SUITES}]==])
set(_root_store_tests [==[${ARG_ROOT_STORE_TESTS}]==])
set(_flaky_external_suites [==[${ARG_FLAKY_EXTERNAL_SUITES}]==])
set(_launcher [==[${ARG_LAUNCHER}]==])
set(_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest_groups_list.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
