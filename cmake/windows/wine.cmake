# Wine, the emulator that build-time test discovery and CTest run the
# programs with. Its prefix is a scratch folder of this build, made once,
# headless and bounded in time, before anything runs in it (parallel first
# runs in a missing prefix would race to make it).
find_program(DRIVEFIT_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(DRIVEFIT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(DRIVEFIT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# No display, no debug channels, and no offer to install .NET or a browser.
set(_wine_env WINEPREFIX=${DRIVEFIT_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${_wine_env} ${DRIVEFIT_WINE})

if(NOT EXISTS ${DRIVEFIT_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${DRIVEFIT_WINEPREFIX}")
  execute_process(COMMAND env ${_wine_env} ${DRIVEFIT_WINE} wineboot --init
                  TIMEOUT 180 RESULT_VARIABLE _boot OUTPUT_QUIET ERROR_QUIET)
  # The registry reaches the disk when the server ends.
  execute_process(COMMAND env ${_wine_env} ${DRIVEFIT_WINESERVER} -w TIMEOUT 60)
  if(NOT EXISTS ${DRIVEFIT_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wineboot did not make ${DRIVEFIT_WINEPREFIX} (${_boot})")
  endif()
endif()
