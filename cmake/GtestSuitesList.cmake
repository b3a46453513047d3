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
# The scripted enterprise directory service listens on its fixed port: the
# suites that start it take the port in turn. There is one plug-in
# connection descriptor per user: the suites that publish it (or start
# plug-ins that read it) take it in turn.
set(directory_port_suites "EsDirectory|EnterpriseDirectory")
set(plugin_descriptor_suites "Descriptor|PluginStart|PluginStop|EndToEndPlugin")
macro(qx_add_group name filter screen)
  string(APPEND content "add_test([==[${name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${filter}]==])\n")
  # No skip pattern: gtest's summary of a group whose cases all failed looks
  # like one whose cases all skipped, and ctest lets a pattern outrank the
  # exit code. A skipped case shows in the group's output.
  set(properties "WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] TIMEOUT ${TEST_TIMEOUT}")
  set(locks "")
  if("${name}" MATCHES "${directory_port_suites}")
    list(APPEND locks directory_service_port)
  endif()
  if("${name}" MATCHES "${plugin_descriptor_suites}")
    list(APPEND locks plugin_descriptor)
  endif()
  if(locks)
    string(APPEND properties " RESOURCE_LOCK \"${locks}\"")
  endif()
  # A group of a timed suite (qx_add_plain gives each its own groups). A
  # busy one (BUSY_REGEX) keeps two processors busy, the test process that
  # floods or types and the receiver program it drives, and counts as two
  # of ctest's parallel jobs: sixteen timed groups at once, sanitized, on
  # eight processors beside the rest of the suite stretched a GUI job of the
  # program that takes under 0.2 s alone to 3.4-4.9 s.
  string(REGEX REPLACE "\\..*" "" group_suite "${name}")
  if(TIMED_REGEX AND "${group_suite}" MATCHES "${TIMED_REGEX}")
    string(APPEND properties " LABELS timed")
    if(BUSY_REGEX AND "${group_suite}" MATCHES "${BUSY_REGEX}")
      string(APPEND properties " PROCESSORS 2")
    endif()
  endif()
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
  if(${screen})
    # A display of their own: windows that other tests open meanwhile
    # neither take the keyboard focus nor the keys typed. When the runner
    # provides several such displays as ctest resources ("screens", one
    # slot each, the id naming the display: d99 is :99; QX_SCREEN_RESOURCES
    # set), these groups run side by side, one on each; otherwise they take
    # the one display named by QX_SCREEN_DISPLAY in turn, or, without one,
    # each starts an X server of its own (QX_PRIVATE_SCREEN,
    # tests/support/TestMain.cpp): the shared display also carries the
    # windows of every other test.
    set(screen_locks ${locks} shared_screen)
    string(APPEND content "if(DEFINED ENV{QX_SCREEN_RESOURCES})\n"
           "  set_tests_properties([==[${name}]==] PROPERTIES RESOURCE_GROUPS screens:1)\n"
           "else()\n"
           "  set_tests_properties([==[${name}]==] PROPERTIES RESOURCE_LOCK \"${screen_locks}\")\n"
           "  if(DEFINED ENV{QX_SCREEN_DISPLAY})\n"
           "    set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT \"DISPLAY=\$ENV{QX_SCREEN_DISPLAY}\")\n"
           "  else()\n"
           "    set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT QX_PRIVATE_SCREEN=1)\n"
           "  endif()\n"
           "endif()\n")
  endif()
endmacro()

# Suites that need neither a screen nor a lock run several to a process
# (up to SUITES_PER_PROCESS, named after all of them, "A+B+C"): every test
# process of the sanitized tree pays over a second of CPU time for its start
# and the leak check at exit, a third of the suite's time when each suite
# had a process of its own.
if(NOT SUITES_PER_PROCESS)
  set(SUITES_PER_PROCESS 8)
endif()
set(chunk_names "")
set(chunk_filters "")
set(chunk_size 0)
macro(qx_flush_chunk)
  if(chunk_size GREATER 0)
    string(REPLACE ";" "+" chunk_name "${chunk_names}")
    string(REPLACE ";" ":" chunk_filter "${chunk_filters}")
    set(saved_timeout "${TEST_TIMEOUT}")
    math(EXPR TEST_TIMEOUT "${TEST_TIMEOUT} * 2")
    qx_add_group("${chunk_name}" "${chunk_filter}" FALSE)
    set(TEST_TIMEOUT "${saved_timeout}")
    set(chunk_names "")
    set(chunk_filters "")
    set(chunk_size 0)
  endif()
endmacro()
# Suites that count what the whole process holds (the session event
# senders' threads), bind the process to one service (pcsc-lite's socket) or
# need an application that has made no window yet keep a process of their
# own, and so do the hold-and-flood matrix's suites (one per interface, each
# running the receiver program once per row), to run side by side.
set(solo_suites "HoldMatrix_|FloodMatrix_|SessionEventSender|IceQxreceiverSessionTest|Pcsc|ProgramSmartcard|SmartcardSession|SmartcardPresence|ProgramStartUpStyle")
# The timed suites (TIMED_REGEX) also keep their own, so that their label
# takes no other suite into the timed run.
macro(qx_add_plain name filter)
  set(timed_suite FALSE)
  if(TIMED_REGEX AND "${name}" MATCHES "${TIMED_REGEX}")
    set(timed_suite TRUE)
  endif()
  if(timed_suite OR "${name}" MATCHES "${directory_port_suites}|${plugin_descriptor_suites}|${solo_suites}")
    qx_add_group("${name}" "${filter}" FALSE)
  else()
    list(APPEND chunk_names "${name}")
    list(APPEND chunk_filters "${filter}")
    math(EXPR chunk_size "${chunk_size} + 1")
    if(NOT chunk_size LESS SUITES_PER_PROCESS)
      qx_flush_chunk()
    endif()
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
    qx_add_plain("${suite}" "${plain_filter}")
    qx_add_group("${suite}.OnScreen" "${screen_filter}" TRUE)
  elseif(screen)
    qx_add_group("${suite}" "${suite}.*" TRUE)
  elseif(plain)
    qx_add_plain("${suite}" "${suite}.*")
  endif()
endforeach()
qx_flush_chunk()

file(WRITE "${CTEST_FILE}" "${content}")
