cmake_minimum_required(VERSION 3.25)
# Fails unless the module's dynamic symbol table defines exactly the 13
# information functions the loader reads: hidden visibility must keep
# everything else, inline and template code included, inside the module.
set(expected PlugInDeveloperAddress PlugInDeveloperCountry PlugInDeveloperEmail
    PlugInDeveloperFax PlugInDeveloperOrganization PlugInDeveloperPhone
    PlugInDeveloperWebsite PlugInId PlugInName PlugInSdkServiceRelease PlugInSdkVersion
    PlugInUpdateURL PlugInVersion)
include(${CMAKE_CURRENT_LIST_DIR}/../exported_functions.cmake)
pelkor_exported_functions(${MODULE} functions)
list(SORT functions)
if(NOT functions STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports the functions\n  ${functions}\nnot\n  ${expected}")
endif()
message(STATUS "${MODULE} exports its 13 information functions and no other")
