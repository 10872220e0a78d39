# The plug-ins for the other MEX host, through CMake's FindMatlab (option
# DRIVEFIT_BUILD_MATLAB). Not tested here, where only Octave is installed.
# The plug-ins link the numerical libraries of this build, the reference
# BLAS included (set DRIVEFIT_REFERENCE_BLAS to a static reference BLAS
# where Debian's libblas.a is not at hand), and a mex host layer compiled
# against that host's headers; they are built into build/mex-matlab/.
find_package(Matlab REQUIRED COMPONENTS MX_LIBRARY)

set(DRIVEFIT_MATLAB_MEX_DIR ${CMAKE_BINARY_DIR}/mex-matlab)

# The mex host and the gateway framework: every unit of src/mex that is not
# a gateway (a gateway defines mexFunction, most through DRIVEFIT_PLUGIN), as
# build_mex.m takes them.
include(${CMAKE_CURRENT_LIST_DIR}/mex_sources.cmake)
add_library(drivefit_matlab_host STATIC ${DRIVEFIT_MEX_FRAMEWORK})
target_include_directories(drivefit_matlab_host PUBLIC ${Matlab_INCLUDE_DIRS})
target_compile_definitions(drivefit_matlab_host PUBLIC MATLAB_MEX_FILE)
target_link_libraries(drivefit_matlab_host PUBLIC drivefit_core)
drivefit_uses_build_flags(drivefit_matlab_host)

set(_numerical drivefit::multistart drivefit::refine drivefit::optimize drivefit::track)

foreach(name level_search angle_search level_search_multi angle_search_multi level_search_polish
             drive_optimize drive_track)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/mex/${name}.cpp)
    continue()
  endif()
  matlab_add_mex(NAME ${name}_matlab SRC ${PROJECT_SOURCE_DIR}/src/mex/${name}.cpp
                 OUTPUT_NAME ${name} R2017b
                 LINK_TO drivefit_matlab_host ${_numerical})
  set_target_properties(${name}_matlab PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${DRIVEFIT_MATLAB_MEX_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${DRIVEFIT_MATLAB_MEX_DIR})
  drivefit_uses_build_flags(${name}_matlab)
  if(NOT MSVC)
    target_link_options(${name}_matlab PRIVATE -Wl,--exclude-libs,ALL)
  endif()
endforeach()
