# What `cmake --install` puts in place for a program that uses the kernel:
# the shared library, its header, a CMake package and a pkg-config file.
# The internal static library, the tests and the benchmarks stay in the
# build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(PELKOR_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PelkorKernel)
install(TARGETS PelkorKernel EXPORT PelkorKernelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT PelkorKernelTargets NAMESPACE PelkorKernel::
  DESTINATION ${PELKOR_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PelkorKernelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PelkorKernelConfig.cmake
  INSTALL_DESTINATION ${PELKOR_CMAKE_PACKAGE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PelkorKernelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PelkorKernelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/PelkorKernelConfigVersion.cmake
  DESTINATION ${PELKOR_CMAKE_PACKAGE_DIR})
# The .pc finds the prefix from its own place, so that an install with
# --prefix, or a moved tree, still answers the right paths.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PELKOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH PELKOR_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" PELKOR_PC_PREFIX "\${pcfiledir}/${PELKOR_PC_PREFIX}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  set(PELKOR_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  if(NOT IS_ABSOLUTE "${PELKOR_PC_${dir}}")
    set(PELKOR_PC_${dir} "\${prefix}/${PELKOR_PC_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelkor-kernel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pelkor-kernel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pelkor-kernel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
