# Registers a GoogleTest program with CTest.  Every case runs in a process
# of its own, except in the sanitizer build: there a process takes a third
# of a second to start, and the cases are thousands, so the program runs in
# a few shards instead, each a process with many cases.  The plain build
# still runs every case alone.
set(PELKOR_SANITIZER_TEST_SHARDS 8 CACHE STRING
    "Processes each GoogleTest program is split into in the sanitizer build")

function(pelkor_add_gtests target)
  if(PELKOR_SANITIZE)
    math(EXPR last "${PELKOR_SANITIZER_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}_shard_${shard} COMMAND ${target} --gtest_brief=1
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target}_shard_${shard} PROPERTIES ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${PELKOR_SANITIZER_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${target} ${ARGN})
  endif()
endfunction()
