# Fails when BINARY needs the Ice run time (libIce) but does not export its own
# definitions of SYMBOLS, the Ice members that the bounds checks of
# src/platform replace. Run with cmake -P after linking; see IceInterposition.cmake.
execute_process(COMMAND ${READELF} --dynamic ${BINARY}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BINARY}")
endif()
if(NOT dynamic MATCHES "Shared library: \\[libIce\\.so")
  return()
endif()
execute_process(COMMAND ${NM} --dynamic --defined-only ${BINARY}
                OUTPUT_VARIABLE exported RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BINARY}")
endif()
foreach(symbol ${SYMBOLS})
  if(NOT exported MATCHES " T ${symbol}\n")
    message(FATAL_ERROR "${BINARY} links the Ice run time but does not export its own ${symbol}: "
                        "link the objects of qxicesequencecheck into it (see src/platform/CMakeLists.txt)")
  endif()
endforeach()
