// The MEX C API, included once for the mex host and the gateways. Everything
// is built with hidden visibility; the interpreter's own declarations and our
// exports stay visible.
#pragma once

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
#include "mex.h"
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#if defined(_WIN32)
#define DRIVEFIT_EXPORT extern "C" __declspec(dllexport)
#else
#define DRIVEFIT_EXPORT extern "C" __attribute__((visibility("default")))
#endif
