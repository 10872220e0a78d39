# drivefit_build_flags: the compile and link flags of every target this build
# makes, linked privately (as $<BUILD_INTERFACE:...>, never exported), so
# that a program using the installed library keeps its own flags.
#
# drivefit_layer(NAME SOURCES...): a static library drivefit_NAME of the
# calling folder with those sources, these flags, C++20 for everything that
# links it, and the alias drivefit::NAME.
add_library(drivefit_build_flags INTERFACE)
if(MSVC)
  target_compile_options(drivefit_build_flags INTERFACE /W4 /fp:precise)
else()
  target_compile_options(drivefit_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math)
endif()
if(DRIVEFIT_SANITIZE)
  set(_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(drivefit_build_flags INTERFACE ${_sanitizers})
  target_link_options(drivefit_build_flags INTERFACE ${_sanitizers})
endif()
target_compile_features(drivefit_build_flags INTERFACE cxx_std_20)

function(drivefit_layer name)
  add_library(drivefit_${name} STATIC)
  target_sources(drivefit_${name} PRIVATE ${ARGN})
  target_compile_features(drivefit_${name} PUBLIC cxx_std_20)
  target_link_libraries(drivefit_${name} PRIVATE $<BUILD_INTERFACE:drivefit_build_flags>)
  add_library(drivefit::${name} ALIAS drivefit_${name})
endfunction()

# drivefit_uses_build_flags(TARGET...): a test, benchmark or plug-in of this
# build, compiled as the libraries are.
function(drivefit_uses_build_flags)
  foreach(t IN LISTS ARGN)
    target_link_libraries(${t} PRIVATE drivefit_build_flags)
  endforeach()
endfunction()

# A unit built alone for a wider vector unit (avx or avx2, never FMA): it
# runs only where the processor has it, and every other unit stays baseline
# x86-64. Where the compiler lacks the flag the unit builds without it and
# reports itself not built.
include(CheckCXXCompilerFlag)
function(drivefit_wide_unit source isa)
  string(TOUPPER "${isa}" ISA)
  if(MSVC)
    check_cxx_compiler_flag(/arch:${ISA} DRIVEFIT_HAS_${ISA}_FLAG)
    set(flags /arch:${ISA})
  else()
    check_cxx_compiler_flag(-m${isa} DRIVEFIT_HAS_${ISA}_FLAG)
    set(flags -m${isa} -mno-fma)
    # GCC for Windows does not align the stack for 32-byte spills: the
    # assembler makes every aligned vector move an unaligned one (same result).
    if(MINGW)
      list(APPEND flags -Wa,-muse-unaligned-vector-move)
    endif()
  endif()
  if(DRIVEFIT_HAS_${ISA}_FLAG)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${flags}")
  endif()
endfunction()
