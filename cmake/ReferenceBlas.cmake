# The BLAS behind level_search_multi's matrix products: Debian's reference
# BLAS, linked statically into the plug-in so that its products (which add in
# index order) are used whatever BLAS the interpreter itself runs on.
#
# Defines the target drivefit_reference_blas and DRIVEFIT_BLAS_INT_BITS, the
# width of the integers the library takes (the unit that calls dgemm is
# compiled with it). The width is measured, not assumed:
# a small program calls the library's idamax with integers that a 32-bit and a
# 64-bit BLAS read differently (cmake/blas_integer_width.c). The same program
# tells which run-time libraries the archive needs: it is linked with the
# archive alone first, then with the Fortran run-time. Debian's libblas.a
# needs none (its xerbla is written in C and nothing in it does Fortran I/O).

set(DRIVEFIT_REFERENCE_BLAS "" CACHE FILEPATH
    "Static reference BLAS linked into level_search_multi (libblas.a of libblas-dev)")

# Debian has no reference BLAS built for Windows: there the product comes
# from a unit of our own that sums in the same order, installed beside the
# library for programs to name as their DRIVEFIT_REFERENCE_BLAS.
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT DRIVEFIT_REFERENCE_BLAS)
  set(DRIVEFIT_BLAS_INT_BITS 32)
  set(DRIVEFIT_BLAS_RUNTIME NONE)
  add_library(drivefit_reference_blas STATIC ${PROJECT_SOURCE_DIR}/src/core/index_order_dgemm.cpp)
  target_link_libraries(drivefit_reference_blas PRIVATE drivefit_build_flags)
  install(TARGETS drivefit_reference_blas ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  return()
endif()
if(NOT DRIVEFIT_REFERENCE_BLAS)
  # The reference build itself, not what the libblas.a alternative points to.
  find_file(DRIVEFIT_REFERENCE_BLAS_FOUND libblas.a
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blas /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}
          /usr/lib64 /usr/lib
    NO_DEFAULT_PATH)
  if(NOT DRIVEFIT_REFERENCE_BLAS_FOUND)
    message(FATAL_ERROR "level_search_multi needs the static reference BLAS: "
                        "apt-get install libblas-dev (or set DRIVEFIT_REFERENCE_BLAS)")
  endif()
  set(DRIVEFIT_REFERENCE_BLAS "${DRIVEFIT_REFERENCE_BLAS_FOUND}" CACHE FILEPATH "" FORCE)
endif()

# Measured once per library; a different DRIVEFIT_REFERENCE_BLAS is measured again.
if(NOT DRIVEFIT_BLAS_MEASURED_FOR STREQUAL DRIVEFIT_REFERENCE_BLAS)
  find_library(DRIVEFIT_GFORTRAN NAMES gfortran libgfortran.so.5
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  set(_runtimes "NONE")
  if(DRIVEFIT_GFORTRAN)
    list(APPEND _runtimes "${DRIVEFIT_GFORTRAN}")
  endif()
  foreach(_runtime IN LISTS _runtimes)
    set(_libs "${DRIVEFIT_REFERENCE_BLAS}")
    if(NOT _runtime STREQUAL "NONE")
      list(APPEND _libs "${_runtime}" m)
    endif()
    try_run(_run_result _compile_result
      ${CMAKE_BINARY_DIR}/blas_integer_width
      ${CMAKE_CURRENT_LIST_DIR}/blas_integer_width.c
      LINK_LIBRARIES ${_libs}
      COMPILE_OUTPUT_VARIABLE _compile_output
      RUN_OUTPUT_VARIABLE _run_output)
    if(_compile_result)
      set(_needed_runtime "${_runtime}")
      break()
    endif()
  endforeach()
  if(NOT _compile_result)
    message(FATAL_ERROR "cannot link ${DRIVEFIT_REFERENCE_BLAS}:\n${_compile_output}")
  endif()
  if(NOT _run_result EQUAL 0 OR NOT _run_output MATCHES "^(32|64)$")
    message(FATAL_ERROR "cannot tell the integer width of ${DRIVEFIT_REFERENCE_BLAS}: ${_run_output}")
  endif()
  set(DRIVEFIT_BLAS_INT_BITS ${_run_output} CACHE INTERNAL "integer width of the reference BLAS")
  set(DRIVEFIT_BLAS_RUNTIME "${_needed_runtime}" CACHE INTERNAL "run-time libraries the reference BLAS needs")
  set(DRIVEFIT_BLAS_MEASURED_FOR "${DRIVEFIT_REFERENCE_BLAS}" CACHE INTERNAL "")
  message(STATUS "Reference BLAS: ${DRIVEFIT_REFERENCE_BLAS}, ${DRIVEFIT_BLAS_INT_BITS}-bit integers, "
                 "run-time libraries: ${DRIVEFIT_BLAS_RUNTIME}")
endif()

add_library(drivefit_reference_blas INTERFACE)
target_link_libraries(drivefit_reference_blas INTERFACE "${DRIVEFIT_REFERENCE_BLAS}")
if(NOT DRIVEFIT_BLAS_RUNTIME STREQUAL "NONE")
  target_link_libraries(drivefit_reference_blas INTERFACE "${DRIVEFIT_BLAS_RUNTIME}" m)
endif()
