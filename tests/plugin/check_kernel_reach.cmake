cmake_minimum_required(VERSION 3.25)
# Fails when the plug-in reaches the kernel other than through its public
# interface: a source under PLUGIN_DIR that includes a kernel header other
# than pelkor/pelkor_kernel.h, a plug-in target (LINKS: one line per
# target, "name: libraries") that links PelkorKernelInternal, or a plug-in
# binary (BINARIES) that defines a kernel symbol of its own.
set(kernel_folders base bspline kit solver constraints surfaces initialisation api pelkor)
set(public_header pelkor/pelkor_kernel.h)
set(faults "")

file(GLOB_RECURSE sources RELATIVE ${PLUGIN_DIR} ${PLUGIN_DIR}/*.h ${PLUGIN_DIR}/*.cpp ${PLUGIN_DIR}/*.rc)
foreach(source IN LISTS sources)
  file(STRINGS ${PLUGIN_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" path "${line}")
    if(path STREQUAL public_header)
      continue()
    endif()
    string(REGEX REPLACE "/.*$" "" folder "${path}")
    get_filename_component(name "${path}" NAME)
    if((path MATCHES "/" AND folder IN_LIST kernel_folders) OR name STREQUAL "pelkor_kernel.h"
       OR path MATCHES "(^|/)kernel/" OR EXISTS ${KERNEL_DIR}/${path}
       OR EXISTS ${KERNEL_DIR}/include/${path})
      string(APPEND faults "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()

file(STRINGS ${LINKS} targets)
foreach(line IN LISTS targets)
  string(REGEX REPLACE ":.*$" "" target "${line}")
  if(line MATCHES "PelkorKernelInternal|pelkor_kernel_objects")
    string(APPEND faults "\n  ${target} links PelkorKernelInternal")
  endif()
endforeach()

foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND nm -C --defined-only ${binary} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${binary}")
  endif()
  string(REGEX MATCHALL "\n[0-9a-fA-F]+ [A-Za-z] (VK_|vk_|vs_|VS_)[A-Za-z0-9_]*" defined "\n${symbols}")
  foreach(symbol IN LISTS defined)
    string(STRIP "${symbol}" symbol)
    string(APPEND faults "\n  ${binary} defines ${symbol}")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "the plug-in reaches into the kernel:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} plug-in sources include no kernel header but the public one; "
               "no plug-in target links the kernel's internal library or defines its symbols")
