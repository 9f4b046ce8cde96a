# Runs the resource step on a faulty script and passes only when the step
# fails and its message names the script's file and the faulty line.
#
#   cmake -DWINDRES=... -DRC=<file.rc> -DLINE=<n> -DINCLUDE_DIRS=...
#         -DRUN_WINDRES=<run_windres.cmake> -DOUT=<scratch.res> -P check_rc_fault.cmake
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DWINDRES=${WINDRES} -DRC=${RC} -DOUT=${OUT}
          -DINCLUDE_DIRS=${INCLUDE_DIRS} -P "${RUN_WINDRES}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the resource step accepted ${RC}")
endif()
string(FIND "${err}${out}" "${RC}:${LINE}:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the resource step failed on ${RC} without naming ${RC}:${LINE}:\n${err}${out}")
endif()
message(STATUS "refused as expected:\n${err}")
