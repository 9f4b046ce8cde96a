# Resources of host modules: a .rc compiled by the GNU resource compiler
# into the .res the host reads, its bytes compiled into the module.
find_program(PELKOR_WINDRES x86_64-w64-mingw32-windres)
set(PELKOR_RESOURCES_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PELKOR_RESOURCES_HOST_DIR ${PROJECT_SOURCE_DIR}/host)

# pelkor_compile_resources(<target> <rc-file> [INCLUDE_DIRS dir...] [DEPENDS file...])
#
# Compiles <rc-file> (its includes searched in host/, so that it includes
# "resources/rc_defines.h", in its own folder and in INCLUDE_DIRS, which
# also hold the files it names, such as icons) into a .res; any diagnostic
# of the compiler fails the build, naming the script's file and line.
# The .res bytes go into a generated source added to <target>, which
# registers them with the host from a static initialiser (see
# resources/module_resources.h).  DEPENDS lists further files the script
# reads, so that a change to them compiles it again.  Sets
# <target>_RESOURCES_RES in the caller's scope to the .res path.
function(pelkor_compile_resources target rc)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "INCLUDE_DIRS;DEPENDS")
  if(NOT PELKOR_WINDRES)
    message(FATAL_ERROR "pelkor_compile_resources: x86_64-w64-mingw32-windres not found "
                        "(Debian package binutils-mingw-w64-x86-64)")
  endif()
  get_filename_component(rc_path "${rc}" ABSOLUTE)
  get_filename_component(rc_name "${rc}" NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(res ${out_dir}/${rc_name}.res)
  set(cpp ${out_dir}/${rc_name}_res.cpp)
  set(include_dirs ${PELKOR_RESOURCES_HOST_DIR})
  foreach(dir IN LISTS arg_INCLUDE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_dirs ${dir})
  endforeach()
  string(REPLACE ";" "|" include_arg "${include_dirs}")
  set(depends)
  foreach(file IN LISTS arg_DEPENDS)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND depends ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -DWINDRES=${PELKOR_WINDRES} -DRC=${rc_path} -DOUT=${res}
            -DINCLUDE_DIRS=${include_arg} -P ${PELKOR_RESOURCES_CMAKE_DIR}/run_windres.cmake
    DEPENDS ${rc_path} ${depends} ${PELKOR_RESOURCES_CMAKE_DIR}/run_windres.cmake
            ${PELKOR_RESOURCES_HOST_DIR}/resources/rc_defines.h
            ${PELKOR_RESOURCES_HOST_DIR}/windows/styles.h
    COMMENT "Compiling resources ${rc}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DRES=${res} -DOUT=${cpp}
            -P ${PELKOR_RESOURCES_CMAKE_DIR}/embed_resources.cmake
    DEPENDS ${res} ${PELKOR_RESOURCES_CMAKE_DIR}/embed_resources.cmake
    COMMENT "Embedding resources ${rc_name}.res"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
  target_link_libraries(${target} PRIVATE PelkorHost)
  set(${target}_RESOURCES_RES ${res} PARENT_SCOPE)
endfunction()
