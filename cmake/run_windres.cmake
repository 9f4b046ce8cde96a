# The resource step, run in script mode by pelkor_compile_resources and by
# the tests of faulty scripts: compiles RC into the .res OUT with WINDRES
# and fails on any diagnostic, warnings included (alone, windres accepts an
# unterminated string), passing the compiler's own messages on: they name
# the script's file and line.
#
#   cmake -DWINDRES=<windres> -DRC=<file.rc> -DOUT=<file.res>
#         [-DINCLUDE_DIRS=<dir>|<dir>...] -P run_windres.cmake
foreach(required WINDRES RC OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_windres.cmake needs -D${required}=...")
  endif()
endforeach()

set(args --preprocessor=cpp --preprocessor-arg=-Werror -O res)
string(REPLACE "|" ";" include_dirs "${INCLUDE_DIRS}")
get_filename_component(rc_dir "${RC}" DIRECTORY)
foreach(dir IN LISTS rc_dir include_dirs)
  list(APPEND args -I "${dir}")
endforeach()

file(REMOVE "${OUT}")
execute_process(
  COMMAND "${WINDRES}" ${args} -i "${RC}" -o "${OUT}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  file(REMOVE "${OUT}")
  # The diagnostics as the compiler wrote them, unwrapped, so that each
  # keeps its "<file>:<line>:" whole.
  message("${err}${out}")
  message(FATAL_ERROR "resource script ${RC} does not compile cleanly")
endif()
