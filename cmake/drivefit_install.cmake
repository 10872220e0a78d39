# `cmake --install`: the library for C++ programs (the standalone host, the
# numerical code and the searches of api/searches.hpp), its headers under
# include/drivefit, and a package config, so that a program can say
#   find_package(drivefit REQUIRED)
#   target_link_libraries(app PRIVATE drivefit::searches)
# and include <drivefit/searches.hpp>. examples/cpp is such a program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DRIVEFIT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/drivefit)
set(DRIVEFIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/drivefit)

# The libraries a program links, with the names it knows them by.
set(_libraries drivefit_core drivefit_standalone drivefit_searches)
foreach(optional drivefit_multistart drivefit_reference_blas drivefit_refine drivefit_optimize)
  if(TARGET ${optional})
    list(APPEND _libraries ${optional})
  endif()
endforeach()
foreach(lib IN LISTS _libraries)
  string(REGEX REPLACE "^drivefit_" "" exported ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${exported})
endforeach()
target_include_directories(drivefit_core PUBLIC
  $<INSTALL_INTERFACE:${DRIVEFIT_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS ${_libraries} EXPORT drivefitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY src/core src/host src/anneal src/refine src/optimize
        DESTINATION ${DRIVEFIT_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp" PATTERN "mex_*.hpp" EXCLUDE)
install(FILES src/api/searches.hpp DESTINATION ${DRIVEFIT_INSTALL_INCLUDEDIR})
install(EXPORT drivefitTargets NAMESPACE drivefit:: DESTINATION ${DRIVEFIT_INSTALL_CMAKEDIR})

# The refinement library carries OpenMP in its link interface.
if(TARGET drivefit_refine)
  set(DRIVEFIT_CONFIG_NEEDS_OPENMP TRUE)
else()
  set(DRIVEFIT_CONFIG_NEEDS_OPENMP FALSE)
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
# the sanitizer build: its libraries would need the sanitizer runtimes.
if(NOT DRIVEFIT_SANITIZE)
  add_test(NAME cpp.installed_example
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DSCRATCH=${CMAKE_BINARY_DIR}/installed-example
            -P ${PROJECT_SOURCE_DIR}/cmake/run_installed_example.cmake)
  set_tests_properties(cpp.installed_example PROPERTIES TIMEOUT 300)
endif()
