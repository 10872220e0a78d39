# The plug-ins as Windows DLLs (NAME.mexw64 in mex/), compiled against
# Octave's mex.h for a host other than Octave (no DRIVEFIT_OCTAVE).
#
# Every mx and mex function is declared for import from the host. The host's
# own libraries are not here, so the build makes a stand-in: it lists the mx
# and mex functions the compiled plug-in objects import, and builds from
# that list a DLL whose functions only abort, and its import library. The
# plug-ins link against it like against the host: everything else they use
# must resolve at link time, as it must for any DLL; they export mexFunction
# and their other entry points with __declspec(dllexport).
find_program(MKOCTFILE mkoctfile REQUIRED)
execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR OUTPUT_VARIABLE _oct_include
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS ${_oct_include}/mex.h)
  message(FATAL_ERROR "no mex.h in ${_oct_include} (liboctave-dev)")
endif()

set(DRIVEFIT_WINDOWS_MEX_DIR ${CMAKE_BINARY_DIR}/mex)
set(_src ${DRIVEFIT_ROOT}/src)

# The mex host and the gateway framework, and each gateway's object.
include(${DRIVEFIT_ROOT}/cmake/mex_sources.cmake)
add_library(drivefit_windows_mex_host OBJECT ${DRIVEFIT_MEX_FRAMEWORK})
target_include_directories(drivefit_windows_mex_host PUBLIC ${_oct_include})
target_compile_definitions(drivefit_windows_mex_host PUBLIC MATLAB_MEX_FILE)
target_link_libraries(drivefit_windows_mex_host PUBLIC drivefit_core)
drivefit_uses_build_flags(drivefit_windows_mex_host)

# Every plug-in links all numerical libraries; it takes from them what it uses.
set(_numerical drivefit::track drivefit::optimize drivefit::refine drivefit::multistart drivefit::anneal drivefit::core)
set(_plugins ${DRIVEFIT_MEX_GATEWAYS})
set(_objects $<TARGET_OBJECTS:drivefit_windows_mex_host>)
set(_object_targets drivefit_windows_mex_host)
foreach(name IN LISTS _plugins)
  add_library(${name}_gateway OBJECT ${_src}/mex/${name}.cpp)
  target_link_libraries(${name}_gateway PRIVATE drivefit_windows_mex_host ${_numerical})
  drivefit_uses_build_flags(${name}_gateway)
  list(APPEND _objects $<TARGET_OBJECTS:${name}_gateway>)
  list(APPEND _object_targets ${name}_gateway)
endforeach()

# The stand-in host: its list of functions, its DLL and import library.
set(_stub ${CMAKE_BINARY_DIR}/mex_host_stub)
file(GENERATE OUTPUT ${_stub}/objects.txt CONTENT "$<JOIN:${_objects},\n>\n")
add_custom_command(
  OUTPUT ${_stub}/mexhost.c ${_stub}/mexhost.def
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${_stub} -DOBJECT_LIST=${_stub}/objects.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/mex_host_stub.cmake
  DEPENDS ${_object_targets} ${_objects} ${_stub}/objects.txt ${CMAKE_CURRENT_LIST_DIR}/mex_host_stub.cmake
  VERBATIM)
# One target makes them: the stand-in host below lists the .def too, and two
# targets that each carried the rule ran it at once and raced on its files.
add_custom_target(mexhost_stub DEPENDS ${_stub}/mexhost.c ${_stub}/mexhost.def)
add_library(mexhost SHARED ${_stub}/mexhost.c ${_stub}/mexhost.def)
add_dependencies(mexhost mexhost_stub)
set_target_properties(mexhost PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${_stub}
                      ARCHIVE_OUTPUT_DIRECTORY ${_stub})

foreach(name IN LISTS _plugins)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_gateway>)
  target_link_libraries(${name} PRIVATE drivefit_windows_mex_host ${_numerical} mexhost)
  drivefit_uses_build_flags(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".mexw64"
                        RUNTIME_OUTPUT_DIRECTORY ${DRIVEFIT_WINDOWS_MEX_DIR})
endforeach()

# Every plug-in loads under Wine with its exports and unloads again.
add_executable(load_plugins ${DRIVEFIT_ROOT}/tests/windows/load_plugins.cpp)
drivefit_uses_build_flags(load_plugins)
set(_entries_level_search anneal_amplitudes)
set(_entries_angle_search anneal_phases)
set(_entries_level_search_multi anneal_amplitudes_multistart)
set(_entries_angle_search_multi anneal_phases_multistart)
set(_entries_level_search_polish anneal_amplitudes_multistart_refinement)
set(_entries_drive_optimize drive_optimize)
set(_without_properties drive_optimize)  # our own search: no properties struct to report
set(_load_arguments "")
foreach(name IN LISTS _plugins)
  list(APPEND _load_arguments -- $<TARGET_FILE:${name}> mexFunction)
  foreach(entry IN LISTS _entries_${name})
    if(NOT name IN_LIST _without_properties)
      list(APPEND _load_arguments emlrtMexFcnProperties)
    endif()
    list(APPEND _load_arguments ${entry}_initialize ${entry}_terminate)
  endforeach()
endforeach()
list(REMOVE_AT _load_arguments 0)
add_test(NAME windows.load_plugins COMMAND load_plugins ${_stub} ${_load_arguments})

# The plug-ins called under Wine through a stand-in host that serves every
# function they import (its DLL takes the same list, so it must define them
# all), beside the driver that calls them.
set(_standin_dir ${CMAKE_BINARY_DIR}/standin_host)
add_library(standin_host SHARED ${DRIVEFIT_ROOT}/tests/windows/standin_host.cpp ${_stub}/mexhost.def)
add_dependencies(standin_host mexhost_stub)
target_include_directories(standin_host PUBLIC ${_oct_include} ${DRIVEFIT_ROOT}/tests/windows)
target_link_libraries(standin_host PRIVATE drivefit_core)
drivefit_uses_build_flags(standin_host)
set_target_properties(standin_host PROPERTIES OUTPUT_NAME mexhost PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${_standin_dir} ARCHIVE_OUTPUT_DIRECTORY ${_standin_dir})
add_executable(run_plugins ${DRIVEFIT_ROOT}/tests/windows/run_plugins.cpp)
target_include_directories(run_plugins PRIVATE ${DRIVEFIT_ROOT}/tests/unit)
target_link_libraries(run_plugins PRIVATE standin_host drivefit_core)
drivefit_uses_build_flags(run_plugins)
set_target_properties(run_plugins PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_standin_dir})
add_dependencies(run_plugins ${_plugins})
add_test(NAME windows.run_plugins
         COMMAND run_plugins ${DRIVEFIT_WINDOWS_MEX_DIR} ${DRIVEFIT_ROOT}/tests/unit/result_record.txt)
