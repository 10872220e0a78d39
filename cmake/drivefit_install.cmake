# `cmake --install`: the library for C++ programs (the searches of
# <drivefit/searches.hpp> on the standalone host, and the layers below them),
# the public headers under include/drivefit, the licence, a CMake package
# config and a pkg-config file, so that a program can say
#   find_package(drivefit REQUIRED)
#   target_link_libraries(app PRIVATE drivefit::drivefit)
# or, without CMake,
#   g++ app.cpp $(pkg-config --cflags --libs drivefit)
# and include <drivefit/searches.hpp>. examples/cpp is such a program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DRIVEFIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/drivefit)

# The static libraries behind drivefit::searches, exported under their layer
# names (drivefit::host, drivefit::core, ...), each after the layers it
# links: the link order is this list read backwards.
set(_layers host standalone core blas_cost anneal multistart refine optimize track searches)
list(TRANSFORM _layers PREPEND drivefit_ OUTPUT_VARIABLE _libraries)
foreach(lib IN LISTS _libraries)
  string(REGEX REPLACE "^drivefit_" "" exported ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${exported})
endforeach()

# drivefit::drivefit, the one target a program links: every layer, in order.
add_library(drivefit_library INTERFACE)
target_link_libraries(drivefit_library INTERFACE drivefit_searches)
set_target_properties(drivefit_library PROPERTIES EXPORT_NAME drivefit)
add_library(drivefit::drivefit ALIAS drivefit_library)

install(TARGETS ${_libraries} drivefit_library EXPORT drivefitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/drivefit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/drivefit)
install(EXPORT drivefitTargets NAMESPACE drivefit:: DESTINATION ${DRIVEFIT_INSTALL_CMAKEDIR})

# What the reference BLAS needs beside itself, for the config to link.
set(DRIVEFIT_CONFIG_BLAS_RUNTIME "")
if(NOT DRIVEFIT_BLAS_RUNTIME STREQUAL "NONE")
  set(DRIVEFIT_CONFIG_BLAS_RUNTIME "gfortran;m")
endif()
configure_package_config_file(cmake/drivefitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/drivefitConfig.cmake
  INSTALL_DESTINATION ${DRIVEFIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/drivefitConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/drivefitConfig.cmake
              ${CMAKE_BINARY_DIR}/drivefitConfigVersion.cmake
        DESTINATION ${DRIVEFIT_INSTALL_CMAKEDIR})

# drivefit.pc: the same libraries for a compiler line. Its prefix is found
# from where the file lies, so an install moved elsewhere still works.
set(_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DRIVEFIT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(DRIVEFIT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _up /prefix/${_pkgconfig_dir} /prefix)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(DRIVEFIT_PC_PREFIX "\${pcfiledir}/${_up}")
  set(DRIVEFIT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
list(REVERSE _layers)
list(TRANSFORM _layers PREPEND -ldrivefit_ OUTPUT_VARIABLE _link_line)
# The reference BLAS: this build's own unit where it made one (Windows),
# else the archive it was built with, and what that needs beside it.
if(TARGET drivefit_reference_blas AND NOT DRIVEFIT_REFERENCE_BLAS)
  list(APPEND _link_line -ldrivefit_reference_blas)
else()
  list(APPEND _link_line "${DRIVEFIT_REFERENCE_BLAS}")
  if(DRIVEFIT_BLAS_RUNTIME AND NOT DRIVEFIT_BLAS_RUNTIME STREQUAL "NONE")
    list(APPEND _link_line "${DRIVEFIT_BLAS_RUNTIME}" -lm)
  endif()
endif()
list(JOIN _link_line " " DRIVEFIT_PC_LIBS)
configure_file(cmake/drivefit.pc.in ${CMAKE_BINARY_DIR}/drivefit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/drivefit.pc DESTINATION ${_pkgconfig_dir})

# The example program, built against an install in a scratch prefix. Not in
# the sanitizer build: its libraries would need the sanitizer runtimes. Not
# in a cross build, whose example the host's compiler cannot link.
if(NOT DRIVEFIT_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME cpp.installed_example
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DSCRATCH=${CMAKE_BINARY_DIR}/installed-example -DCOMPILER=${CMAKE_CXX_COMPILER}
            -P ${PROJECT_SOURCE_DIR}/cmake/run_installed_example.cmake)
  set_tests_properties(cpp.installed_example PROPERTIES TIMEOUT 300)
endif()
