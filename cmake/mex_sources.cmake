# The units of src/mex as the builds for hosts other than this build's
# Octave take them: DRIVEFIT_MEX_GATEWAYS, the names of the units that define
# mexFunction (most through DRIVEFIT_PLUGIN, drive_optimize's through
# DRIVEFIT_PLAIN_PLUGIN; one plug-in each), and DRIVEFIT_MEX_FRAMEWORK, the
# mex host and every other unit of src/mex, which every plug-in links.
get_filename_component(_src ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
file(GLOB DRIVEFIT_MEX_FRAMEWORK CONFIGURE_DEPENDS ${_src}/mex/*.cpp ${_src}/mex/properties/*.cpp)
set(DRIVEFIT_MEX_GATEWAYS "")
foreach(unit IN LISTS DRIVEFIT_MEX_FRAMEWORK)
  file(STRINGS ${unit} _entry
       REGEX "^(DRIVEFIT_EXPORT void mexFunction|DRIVEFIT_PLUGIN\\(|DRIVEFIT_PLAIN_PLUGIN\\()")
  if(_entry)
    list(REMOVE_ITEM DRIVEFIT_MEX_FRAMEWORK ${unit})
    get_filename_component(_name ${unit} NAME_WE)
    list(APPEND DRIVEFIT_MEX_GATEWAYS ${_name})
  endif()
endforeach()
list(PREPEND DRIVEFIT_MEX_FRAMEWORK ${_src}/host/mex_host.cpp)
