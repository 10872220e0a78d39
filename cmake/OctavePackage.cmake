# The Octave package: drivefit-<version>.tar.gz in the build directory, laid
# out for Octave's package manager (DESCRIPTION, COPYING, INDEX, src/ with
# the sources, a Makefile and the help texts; inst/ with the demo). Built
# with `all`. What each plug-in is made of (its sources, the libraries of
# this build it links with their own flags, the reference BLAS) is read from
# the targets, so every plug-in that add_drivefit_plugin adds with a help
# text is packaged too.

set(DRIVEFIT_PACKAGE_FILE ${CMAKE_BINARY_DIR}/drivefit-${PROJECT_VERSION}.tar.gz)
set(DRIVEFIT_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/octave-package)

# The full path of a target's source (a relative one is in its directory).
function(_drivefit_source_path out target source)
  if(NOT IS_ABSOLUTE "${source}")
    get_target_property(dir ${target} SOURCE_DIR)
    set(source "${dir}/${source}")
  endif()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

# A source path relative to src/, for the package's Makefile.
function(_drivefit_package_path out target source)
  _drivefit_source_path(source ${target} "${source}")
  cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/src OUTPUT_VARIABLE rel)
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# Make lines for one target's C++ sources: NAME_SOURCES, and the flags of
# its own that a unit or the whole target is compiled with.
function(_drivefit_package_sources out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  set(target_flags "")
  foreach(d IN LISTS definitions)
    string(GENEX_STRIP "${d}" d)
    if(d)
      string(APPEND target_flags " -D${d}")
    endif()
  endforeach()
  set(list "")
  set(rules "")
  foreach(s IN LISTS sources)
    if(NOT s MATCHES "\\.cpp$")
      continue()
    endif()
    _drivefit_package_path(rel ${target} "${s}")
    list(APPEND list "${rel}")
    # Looked up by its full path from the target's directory, where its
    # properties (the flags of a unit built for a wider vector unit) were set.
    _drivefit_source_path(path ${target} "${s}")
    get_source_file_property(opts "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    set(flags "${target_flags}")
    if(opts)
      string(GENEX_STRIP "${opts}" opts)
      list(JOIN opts " " opts)
      string(APPEND flags " ${opts}")
    endif()
    if(flags)
      string(REGEX REPLACE "\\.cpp$" ".o" obj "${rel}")
      string(APPEND rules "${obj}: EXTRA_FLAGS =${flags}\n")
    endif()
  endforeach()
  list(JOIN list " " text)
  set(${out} "${target}_SOURCES := ${text}\n${rules}" PARENT_SCOPE)
endfunction()

# What a plug-in links, dependents before what they depend on: the static
# libraries of this build (as the archives the Makefile makes) and the
# files and system libraries behind them. Imported targets (OpenMP) are
# covered by the Makefile's flags.
function(_drivefit_package_links out_archives out_files target)
  set(archives "")
  set(files "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
  endif()
  foreach(item IN LISTS links)
    # What this build links (the BLAS, the flags) stays; what an install links goes.
    string(REGEX REPLACE "^\\$<BUILD_INTERFACE:([^>]*)>$" "\\1" item "${item}")
    string(GENEX_STRIP "${item}" item)
    if(NOT item)
      continue()
    elseif(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(item_type ${item} TYPE)
      if(item_type STREQUAL "STATIC_LIBRARY")
        list(APPEND archives ${item})
      endif()
      _drivefit_package_links(a f ${item})
      list(APPEND archives ${a})
      list(APPEND files ${f})
    elseif(item STREQUAL "${DRIVEFIT_REFERENCE_BLAS}")
      list(APPEND files "$(REFERENCE_BLAS)")
    elseif(item MATCHES "/lib([^/]+)\\.so[.0-9]*$")
      list(APPEND files "-l${CMAKE_MATCH_1}")
    elseif(IS_ABSOLUTE "${item}")
      list(APPEND files "${item}")
    else()
      list(APPEND files "-l${item}")
    endif()
  endforeach()
  # A library used by two others must come after both: keep the last copy.
  list(REVERSE archives)
  list(REMOVE_DUPLICATES archives)
  list(REVERSE archives)
  list(REMOVE_DUPLICATES files)
  set(${out_archives} "${archives}" PARENT_SCOPE)
  set(${out_files} "${files}" PARENT_SCOPE)
endfunction()

# Runs when the whole build is configured: writes sources.mk and the rule
# that assembles the package.
function(drivefit_octave_package_rules)
  get_property(plugins GLOBAL PROPERTY DRIVEFIT_PLUGINS)
  list(JOIN plugins " " plugins_text)
  set(mk "# Written by the CMake build: what each plug-in is made of.\n")
  string(APPEND mk "PLUGINS := ${plugins_text}\n")
  if(DRIVEFIT_REFERENCE_BLAS)
    string(APPEND mk "REFERENCE_BLAS ?= ${DRIVEFIT_REFERENCE_BLAS}\n")
  endif()
  set(libraries "")
  foreach(p IN LISTS plugins)
    _drivefit_package_sources(own ${p})
    _drivefit_package_links(archives files ${p})
    list(APPEND libraries ${archives})
    list(TRANSFORM archives REPLACE "(.+)" "lib\\1.a")
    list(JOIN archives " " archives_text)
    list(JOIN files " " files_text)
    string(APPEND mk "\n${own}${p}_ARCHIVES := ${archives_text}\n${p}_LIBS := ${files_text}\n")
  endforeach()
  list(REMOVE_DUPLICATES libraries)
  list(JOIN libraries " " libraries_text)
  string(APPEND mk "\nLIBRARIES := ${libraries_text}\n")
  foreach(l IN LISTS libraries)
    _drivefit_package_sources(own ${l})
    string(APPEND mk "${own}")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/octave-package-sources.mk CONTENT "${mk}")

  string(TIMESTAMP DRIVEFIT_PACKAGE_DATE "%Y-%m-%d" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/package/DESCRIPTION.in
                 ${CMAKE_BINARY_DIR}/octave-package-DESCRIPTION @ONLY)

  file(GLOB_RECURSE package_inputs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp ${PROJECT_SOURCE_DIR}/include/*.hpp
    ${PROJECT_SOURCE_DIR}/src/mex/help/*.m ${PROJECT_SOURCE_DIR}/package/* ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/examples/*.m)
  add_custom_command(OUTPUT ${DRIVEFIT_PACKAGE_FILE}
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DSTAGE=${DRIVEFIT_PACKAGE_STAGE}
      -DNAME=drivefit-${PROJECT_VERSION}
      -DDESCRIPTION=${CMAKE_BINARY_DIR}/octave-package-DESCRIPTION
      -DSOURCES_MK=${CMAKE_BINARY_DIR}/octave-package-sources.mk
      "-DPLUGINS=${plugins}"
      "-DHELPERS=${DRIVEFIT_OCTAVE_HELPERS}"
      -DOUTPUT=${DRIVEFIT_PACKAGE_FILE}
      -P ${PROJECT_SOURCE_DIR}/cmake/assemble_octave_package.cmake
    DEPENDS ${package_inputs} ${CMAKE_BINARY_DIR}/octave-package-sources.mk
            ${PROJECT_SOURCE_DIR}/cmake/assemble_octave_package.cmake
    COMMENT "Octave package drivefit-${PROJECT_VERSION}.tar.gz"
    VERBATIM)
  add_custom_target(octave_package ALL DEPENDS ${DRIVEFIT_PACKAGE_FILE})
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL drivefit_octave_package_rules)
