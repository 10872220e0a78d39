# `cmake --install`: the library for C++ programs (the searches of
# <drivefit/searches.hpp> on the standalone host, and the layers below them),
# the public headers under include/drivefit, and a package config, so that a
# program can say
#   find_package(drivefit REQUIRED)
#   target_link_libraries(app PRIVATE drivefit::searches)
# and include <drivefit/searches.hpp>. examples/cpp is such a program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DRIVEFIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/drivefit)

# The static libraries behind drivefit::searches, exported under their layer
# names (drivefit::host, drivefit::core, ...).
set(_libraries host standalone core blas_cost anneal multistart refine optimize searches)
list(TRANSFORM _libraries PREPEND drivefit_)
foreach(lib IN LISTS _libraries)
  string(REGEX REPLACE "^drivefit_" "" exported ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${exported})
endforeach()

install(TARGETS ${_libraries} EXPORT drivefitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/drivefit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
