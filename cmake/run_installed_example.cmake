# cmake -P script for the tests: installs the build in a scratch prefix,
# configures examples/cpp against it, builds and runs the program.
# Arguments: BUILD_DIR, SOURCE_DIR, SCRATCH, optionally COMPILER (the
# build's C++ compiler: the installed objects need its OpenMP runtime, which
# another compiler's OpenMP flags do not link); for a cross build also
# TOOLCHAIN, CONFIGURE_OPTIONS, RUNNER (the command that runs the
# program) and EXECUTABLE_SUFFIX; the options and the runner with "|"
# between their words.
file(REMOVE_RECURSE ${SCRATCH})
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(rc)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}")
  endif()
endfunction()
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/prefix)
set(example_options "")
if(TOOLCHAIN)
  # A cross toolchain searches its target's root only: the package is named.
  file(GLOB_RECURSE config ${SCRATCH}/prefix/*/drivefitConfig.cmake)
  get_filename_component(config_dir "${config}" DIRECTORY)
  string(REPLACE "|" ";" example_options
         "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}|-Ddrivefit_DIR=${config_dir}|${CONFIGURE_OPTIONS}")
endif()
if(COMPILER)
  list(APPEND example_options -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
string(REPLACE "|" ";" runner "${RUNNER}")
step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cpp -B ${SCRATCH}/build
     -DCMAKE_PREFIX_PATH=${SCRATCH}/prefix -DCMAKE_BUILD_TYPE=RelWithDebInfo
     -DCMAKE_CXX_STANDARD=17 ${example_options})
step(${CMAKE_COMMAND} --build ${SCRATCH}/build)
step(${runner} ${SCRATCH}/build/drivefit_example${EXECUTABLE_SUFFIX})

# Given COMPILER, a native build also compiles the same program by a plain
# compiler line, with the flags and libraries of the installed drivefit.pc.
if(COMPILER AND NOT TOOLCHAIN)
  find_program(PKG_CONFIG NAMES pkgconf pkg-config REQUIRED)
  file(GLOB_RECURSE pc_file ${SCRATCH}/prefix/*/drivefit.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs drivefit
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "pkg-config finds no drivefit in ${pc_dir}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  step(${COMPILER} ${SOURCE_DIR}/examples/cpp/main.cpp ${flags} -o ${SCRATCH}/plain_example)
  step(${SCRATCH}/plain_example)
endif()
file(REMOVE_RECURSE ${SCRATCH})
