# Names the generated source as the target of a dependency file written by
# `slice2cpp --depend`, which names only the header's bare file name there.
#   cmake -DDEPFILE=<file> -DTARGET=<generated .cpp> -P SliceDepfile.cmake
file(READ "${DEPFILE}" text)
string(FIND "${text}" ":" colon)
if(colon LESS 0)
  message(FATAL_ERROR "${DEPFILE}: no dependency rule")
endif()
string(SUBSTRING "${text}" ${colon} -1 rest)
string(REPLACE " " "\\ " target "${TARGET}")
file(WRITE "${DEPFILE}" "${target}${rest}")
