# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-thread
# flavour, whose libgomp runs OpenMP). Programs are linked statically, the C
# and C++ run-times and the thread library included, so that they run under
# Wine without a search for DLLs; Wine is the emulator CTest runs them with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DRIVEFIT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DRIVEFIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRIVEFIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DRIVEFIT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DRIVEFIT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
