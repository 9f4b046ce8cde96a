cmake_minimum_required(VERSION 3.25)
# Fails unless the public header compiles cleanly, warnings as errors, as
# C99, C11 and C++17 with every compiler pair in COMPILERS (a list of
# "c-compiler:c++-compiler").
set(flags -Wall -Wextra -Wpedantic -Werror -fsyntax-only)
foreach(pair IN LISTS COMPILERS)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 cc)
  list(GET pair 1 cxx)
  foreach(run "${cc};-std=c99;-x;c" "${cc};-std=c11;-x;c" "${cxx};-std=c++17;-x;c++")
    execute_process(COMMAND ${run} ${flags} ${HEADER}
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${run}: the public header does not compile\n${errors}")
    endif()
  endforeach()
endforeach()
