cmake_minimum_required(VERSION 3.25)
# Fails when the kernel library calls one of its own exports through the
# dynamic linker: a program defining that function, as the host's kernel
# seam does, would then receive the kernel's inner calls as if they were
# the plug-in's.
execute_process(COMMAND readelf -rW ${LIBRARY} OUTPUT_VARIABLE relocations RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]* VK_[A-Za-z0-9_]+[^\n]*" bound_outside "${relocations}")
if(bound_outside)
  string(REPLACE ";" "\n  " bound_outside "${bound_outside}")
  message(FATAL_ERROR "the kernel reaches its own exports through the dynamic linker:\n  ${bound_outside}")
endif()
message(STATUS "the kernel binds the calls between its exports inside itself")
