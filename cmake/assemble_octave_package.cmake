# cmake -P script: lays out the Octave package in STAGE/NAME and packs it
# into OUTPUT. Arguments: SOURCE_DIR, STAGE, NAME, DESCRIPTION, SOURCES_MK,
# PLUGINS and HELPERS (lists).
set(root ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${root}/src/help)

file(COPY_FILE ${DESCRIPTION} ${root}/DESCRIPTION)
file(COPY_FILE ${SOURCE_DIR}/LICENSE ${root}/COPYING)
file(COPY_FILE ${SOURCE_DIR}/package/Makefile ${root}/src/Makefile)
file(COPY_FILE ${SOURCES_MK} ${root}/src/sources.mk)

# The sources as they are in the repository, headers included.
foreach(dir core host anneal refine optimize track mex)
  if(EXISTS ${SOURCE_DIR}/src/${dir})
    file(COPY ${SOURCE_DIR}/src/${dir} DESTINATION ${root}/src
         FILES_MATCHING PATTERN "*.cpp" PATTERN "*.hpp" PATTERN "help" EXCLUDE)
  endif()
endforeach()

# The public headers, included as <drivefit/...> (the Makefile has -I.).
file(COPY ${SOURCE_DIR}/include/drivefit DESTINATION ${root}/src)

# The demo and the helpers shipped beside the plug-ins, callable once the
# package is loaded; `help drivefit` gives the overview.
set(examples drivefit_demo ${HELPERS})
file(MAKE_DIRECTORY ${root}/inst)
foreach(e IN LISTS examples)
  file(COPY_FILE ${SOURCE_DIR}/examples/${e}.m ${root}/inst/${e}.m)
endforeach()
file(COPY_FILE ${SOURCE_DIR}/src/mex/help/drivefit.m ${root}/inst/drivefit.m)

# The index pkg shows, and the help text of every packaged plug-in.
set(index "drivefit >> Drive settings for target bead forces\nSearches\n")
foreach(p IN LISTS PLUGINS)
  string(APPEND index " ${p}\n")
  file(COPY_FILE ${SOURCE_DIR}/src/mex/help/${p}.m ${root}/src/help/${p}.m)
endforeach()
string(APPEND index "Helpers and the demo\n drivefit\n")
foreach(e IN LISTS examples)
  string(APPEND index " ${e}\n")
endforeach()
file(WRITE ${root}/INDEX "${index}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} ${NAME}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "packing ${OUTPUT} failed: ${rc}")
endif()
