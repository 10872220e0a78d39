# cmake -P script for the tests: installs the build in a scratch prefix,
# configures examples/cpp against it, builds and runs the program.
# Arguments: BUILD_DIR, SOURCE_DIR, SCRATCH.
file(REMOVE_RECURSE ${SCRATCH})
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(rc)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}")
  endif()
endfunction()
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${SCRATCH}/prefix)
step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/cpp -B ${SCRATCH}/build
     -DCMAKE_PREFIX_PATH=${SCRATCH}/prefix -DCMAKE_BUILD_TYPE=RelWithDebInfo
     -DCMAKE_CXX_STANDARD=17)
step(${CMAKE_COMMAND} --build ${SCRATCH}/build)
step(${SCRATCH}/build/drivefit_example)
file(REMOVE_RECURSE ${SCRATCH})
