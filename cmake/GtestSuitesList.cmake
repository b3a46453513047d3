cmake_minimum_required(VERSION 3.16)
# Script mode (cmake -P): lists the tests of TEST_EXECUTABLE and writes
# CTEST_FILE with one add_test per suite (see GtestSuites.cmake).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT 120
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(content "")
macro(qx_add_group name filter screen)
  string(APPEND content "add_test([==[${name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${filter}]==])\n")
  # No skip pattern: gtest's summary of a group whose cases all failed looks
  # like one whose cases all skipped, and ctest lets a pattern outrank the
  # exit code. A skipped case shows in the group's output.
  set(properties "WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] TIMEOUT ${TEST_TIMEOUT}")
  set(locks "")
  if(${screen})
    list(APPEND locks shared_screen)
  endif()
  # The scripted enterprise directory service listens on its fixed port:
  # the suites that start it take the port in turn.
  if("${name}" MATCHES "EsDirectory|EnterpriseDirectory")
    list(APPEND locks directory_service_port)
  endif()
  # There is one plug-in connection descriptor per user: the suites that
  # publish it (or start plug-ins that read it) take it in turn.
  if("${name}" MATCHES "Descriptor|PluginStart|PluginStop|EndToEndPlugin")
    list(APPEND locks plugin_descriptor)
  endif()
  if(locks)
    string(APPEND properties " RESOURCE_LOCK \"${locks}\"")
  endif()
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
  if(${screen})
    # A display of their own when the runner provides one: windows that other
    # tests open meanwhile neither take the keyboard focus nor the keys typed.
    string(APPEND content "if(DEFINED ENV{QX_SCREEN_DISPLAY})\n"
           "  set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT \"DISPLAY=\$ENV{QX_SCREEN_DISPLAY}\")\n"
           "endif()\n")
  endif()
endmacro()

foreach(suite IN LISTS suites)
  set(plain "")
  set(screen "")
  foreach(test IN LISTS tests_${suite})
    if(SCREEN_REGEX AND "${suite}.${test}" MATCHES "${SCREEN_REGEX}")
      list(APPEND screen "${suite}.${test}")
    else()
      list(APPEND plain "${suite}.${test}")
    endif()
  endforeach()
  if(plain AND screen)
    string(REPLACE ";" ":" plain_filter "${plain}")
    string(REPLACE ";" ":" screen_filter "${screen}")
    qx_add_group("${suite}" "${plain_filter}" FALSE)
    qx_add_group("${suite}.OnScreen" "${screen_filter}" TRUE)
  elseif(screen)
    qx_add_group("${suite}" "${suite}.*" TRUE)
  elseif(plain)
    qx_add_group("${suite}" "${suite}.*" FALSE)
  endif()
endforeach()

file(WRITE "${CTEST_FILE}" "${content}")
