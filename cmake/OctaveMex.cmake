# Octave is found through mkoctfile; plug-ins are MODULE libraries named
# NAME.mex in build/mex/, linked without the interpreter's libraries (the mx
# and mex symbols resolve when Octave loads them).
find_program(MKOCTFILE mkoctfile REQUIRED)
execute_process(COMMAND ${MKOCTFILE} -p INCFLAGS OUTPUT_VARIABLE _oct_inc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_oct_inc UNIX_COMMAND "${_oct_inc}")
set(OCTAVE_INCLUDE_DIRS "")
foreach(flag IN LISTS _oct_inc)
  string(REGEX REPLACE "^-I" "" dir "${flag}")
  list(APPEND OCTAVE_INCLUDE_DIRS "${dir}")
endforeach()
find_program(OCTAVE_CLI octave-cli REQUIRED)

set(DRIVEFIT_MEX_DIR ${CMAKE_BINARY_DIR}/mex)

# add_drivefit_plugin(NAME LAYER SOURCES...): the plug-in NAME whose search
# lives in the library LAYER (drivefit::anneal, drivefit::refine, ...).
function(add_drivefit_plugin name layer)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE drivefit_function_properties drivefit_mex_host ${layer})
  drivefit_uses_build_flags(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${DRIVEFIT_MEX_DIR})
  # Static parts stay private to each plug-in.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # Octave's help reads NAME.m beside NAME.mex; calls still go to the .mex.
  # Copied only once the .mex exists: alone, the comment-only NAME.m would
  # be called instead. A plug-in with a help text is one for users: the
  # Octave package takes those (test probes have none).
  set(help ${PROJECT_SOURCE_DIR}/src/mex/help/${name}.m)
  if(EXISTS ${help})
    add_custom_command(OUTPUT ${DRIVEFIT_MEX_DIR}/${name}.m
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${help} ${DRIVEFIT_MEX_DIR}/${name}.m
      DEPENDS ${help} ${name}
      VERBATIM)
    add_custom_target(${name}_help ALL DEPENDS ${DRIVEFIT_MEX_DIR}/${name}.m)
    set_property(GLOBAL APPEND PROPERTY DRIVEFIT_PLUGINS ${name})
    add_dependencies(plugins ${name} ${name}_help)
  endif()
endfunction()

# The plug-ins alone, without tests and benchmarks: what the demo builds.
add_custom_target(plugins)

# Octave functions shipped beside the plug-ins (in build/mex and in the
# package): the cost each search minimises, the y-target converter and the
# model builders the help examples use; and `help drivefit`, the overview.
set(DRIVEFIT_OCTAVE_HELPERS drive_cost convert_fy drive_field_model span_constraints)
set(_helper_files ${PROJECT_SOURCE_DIR}/src/mex/help/drivefit.m)
foreach(h IN LISTS DRIVEFIT_OCTAVE_HELPERS)
  list(APPEND _helper_files ${PROJECT_SOURCE_DIR}/examples/${h}.m)
endforeach()
set(_helper_copies ${_helper_files})
list(TRANSFORM _helper_copies REPLACE ".*/" "${DRIVEFIT_MEX_DIR}/")
add_custom_command(OUTPUT ${_helper_copies}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DRIVEFIT_MEX_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_helper_files} ${DRIVEFIT_MEX_DIR}
  DEPENDS ${_helper_files}
  COMMENT "Octave helpers beside the plug-ins"
  VERBATIM)
add_custom_target(octave_helpers ALL DEPENDS ${_helper_copies})
add_dependencies(plugins octave_helpers)
