# pelkor_add_plugin_module(<name> SOURCES <files...>)
#
# A module the stand-in host loads: no "lib" prefix, hidden visibility for
# everything (inline functions too) but what a source marks for export, and
# no unique globals, which glibc would otherwise keep mapped after
# dlclose, skipping the module's destructors.
function(pelkor_add_plugin_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_libraries(${name} PRIVATE PelkorHost)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()
