# One ctest test per GoogleTest suite instead of one per test case.
#
# Every test process of the sanitized tree pays about a second of CPU time
# for start-up and the leak check at exit; running a suite's cases in one
# process keeps that cost per suite. Tests whose full name matches
# SCREEN_REGEX put windows on an X display and read it back: they form groups
# of their own, each on a "screens" resource when QX_SCREEN_RESOURCES is set,
# else in turn (RESOURCE_LOCK shared_screen) on the display named by
# QX_SCREEN_DISPLAY, or, without one, each on an X server of its own
# (QX_PRIVATE_SCREEN, tests/support/TestMain.cpp). Suites whose name matches
# TIMED_REGEX hold the receiver program to the rule's own bounds when
# QX_TIMED_RECEIVER names an unsanitized build (tests/support/ProgramBounds.h):
# each gets groups of its own, labelled "timed", which scripts/test runs a
# second time against that build (ctest -L timed). Those whose name also
# matches BUSY_REGEX count as two of ctest's parallel jobs (PROCESSORS 2).
#
# The list is read from the test program after each link, as
# gtest_discover_tests does.
set(QX_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GtestSuitesList.cmake)

function(qx_discover_test_suites target)
  cmake_parse_arguments(ARG "" "SCREEN_REGEX;TIMED_REGEX;BUSY_REGEX;TIMEOUT" "" ${ARGN})
  # A hang guard per group: the end-to-end suites run sanitized programs for
  # minutes on a busy two-core machine.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "SCREEN_REGEX=${ARG_SCREEN_REGEX}"
            -D "TIMED_REGEX=${ARG_TIMED_REGEX}"
            -D "BUSY_REGEX=${ARG_BUSY_REGEX}"
            -D "TEST_TIMEOUT=${ARG_TIMEOUT}"
            -D "CTEST_FILE=${list_file}"
            -P "${QX_GTEST_SUITES_SCRIPT}"
    BYPRODUCTS "${list_file}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  # A change of the listing script relinks, so the lists are written anew.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${QX_GTEST_SUITES_SCRIPT}")
endfunction()
