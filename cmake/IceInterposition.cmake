# Build checks for the Ice stream bounds checks of src/platform: they replace
# two members of the Ice run time, which only holds when each executable that
# links the run time carries and exports its own definitions, and the dynamic
# linker prefers them to the run time's. Either failing fails the build.
#
# qx_check_ice_executables() (called once, after every target is defined):
#  - builds and runs IceInterpositionProbe right after linking it;
#  - once every executable of the project is linked (and again whenever one
#    is relinked), checks that each that needs libIce exports both members
#    (CheckIceSymbols.cmake), as part of the default build;
#  - qx_ice_bounds_check_built checks the same of the executables that are
#    built, for trees that build only named targets.

set(QX_ICE_REPLACED_MEMBERS
    _ZN3Ice11InputStream19readAndCheckSeqSizeEi
    _ZN3Ice11InputStream4readERN11IceInternal11ProxyHandleIN8IceProxy3Ice6ObjectEEE)
# The ThreadSanitizer build replaces the reference count as well
# (src/platform/IceReferenceCount.cpp).
if(QX_TSAN)
  list(APPEND QX_ICE_REPLACED_MEMBERS _ZN7IceUtil6Shared8__incRefEv _ZN7IceUtil6Shared8__decRefEv)
endif()

function(qx_collect_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    qx_collect_executables(${subdir} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qx_check_ice_executables)
  if(NOT TARGET qxslice)
    return()
  endif()
  if(NOT CMAKE_NM OR NOT CMAKE_READELF)
    message(FATAL_ERROR "nm and readelf are needed to check the Ice bounds checks")
  endif()

  add_executable(qx_ice_interposition_probe ${PROJECT_SOURCE_DIR}/cmake/IceInterpositionProbe.cpp)
  target_link_libraries(qx_ice_interposition_probe PRIVATE qxslice)
  add_custom_command(TARGET qx_ice_interposition_probe POST_BUILD
    COMMAND qx_ice_interposition_probe
    COMMENT "Checking that the Ice stream bounds checks replace the run time's"
    VERBATIM)

  qx_collect_executables(${PROJECT_SOURCE_DIR} executables)
  set(commands)
  foreach(target ${executables})
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
              -DREADELF=${CMAKE_READELF} "-DSYMBOLS=${QX_ICE_REPLACED_MEMBERS}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckIceSymbols.cmake)
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/ice-bounds-checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    ${commands}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${executables} ${PROJECT_SOURCE_DIR}/cmake/CheckIceSymbols.cmake
    COMMENT "Checking that every executable linking Ice carries the Ice stream bounds checks"
    VERBATIM)
  add_custom_target(qx_ice_bounds_check ALL DEPENDS ${stamp})

  # The same check over only the executables that a build of named targets
  # (scripts/test's ThreadSanitizer tree) has linked: their paths go to a
  # file, which adds no dependency on them, and the check passes over those
  # not built.
  set(paths)
  foreach(target ${executables})
    string(APPEND paths "$<TARGET_FILE:${target}>\n")
  endforeach()
  set(list_file ${PROJECT_BINARY_DIR}/ice-executables.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "${paths}")
  add_custom_target(qx_ice_bounds_check_built
    COMMAND ${CMAKE_COMMAND} -DLIST=${list_file} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
            "-DSYMBOLS=${QX_ICE_REPLACED_MEMBERS}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckBuiltIceExecutables.cmake
    COMMENT "Checking that every built executable linking Ice carries the Ice stream bounds checks"
    VERBATIM)
endfunction()
