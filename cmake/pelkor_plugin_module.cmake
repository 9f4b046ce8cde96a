# pelkor_add_plugin_module(<name> SOURCES <files...>
#                          [RESOURCES <rc> [RESOURCE_INCLUDE_DIRS <dirs...>]
#                           [RESOURCE_DEPENDS <files...>]])
#
# A module the stand-in host loads: no "lib" prefix, hidden visibility for
# everything (inline functions too) but what a source marks for export, and
# no unique globals, which glibc would otherwise keep mapped after
# dlclose, skipping the module's destructors.  A resource script is
# compiled into the module and reaches the host when the module is mapped.
function(pelkor_add_plugin_module name)
  cmake_parse_arguments(ARG "" "RESOURCES" "SOURCES;RESOURCE_INCLUDE_DIRS;RESOURCE_DEPENDS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_libraries(${name} PRIVATE PelkorHost)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  if(ARG_RESOURCES)
    pelkor_compile_resources(${name} ${ARG_RESOURCES}
      INCLUDE_DIRS ${ARG_RESOURCE_INCLUDE_DIRS} DEPENDS ${ARG_RESOURCE_DEPENDS})
  endif()
endfunction()
