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
