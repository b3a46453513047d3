# Runs CheckIceSymbols.cmake on each executable named in LIST (one path a
# line) that exists; fails when none exists, since then nothing was checked.
# See IceInterposition.cmake.
file(STRINGS ${LIST} binaries)
set(checked 0)
foreach(BINARY ${binaries})
  if(EXISTS ${BINARY})
    include(${CMAKE_CURRENT_LIST_DIR}/CheckIceSymbols.cmake)
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no executable of ${LIST} is built: nothing to check")
endif()
message(STATUS "Checked the Ice bounds checks of ${checked} built executables")
