// What the stand-in MEX host offers its driver besides the mx and mex
// functions: arrays of any rank, the stream rand draws from, and plug-ins
// loaded, called and unloaded the way a host does.
#pragma once

#include <cstdint>

#include "mex.h"

#if defined(DRIVEFIT_STANDIN_HOST)
#define STANDIN_API extern "C" __declspec(dllexport)
#else
#define STANDIN_API extern "C" __declspec(dllimport)
#endif

// A double array of the given extents, filled column-major from values.
STANDIN_API mxArray* standin_double_array(int dims, const mwSize* extents, const double* values);

// rand's stream: init_genrand(seed).
STANDIN_API void standin_seed(std::uint32_t seed);

// Arrays alive now.
STANDIN_API long standin_live_arrays();

struct standin_plugin;

// Loads a plug-in (nullptr where it cannot be) and unloads it as `clear`
// does: its exit routine first, then the library.
STANDIN_API standin_plugin* standin_load(const char* path);
STANDIN_API void standin_unload(standin_plugin* plugin);

// Calls the plug-in's mexFunction. 0 when it returned; 1 when it raised an
// error, whose identifier (empty for error(text)) is copied to id. Then
// frees what the call made and neither released nor returned, as a host
// does, and counts it in left_over.
STANDIN_API int standin_call(standin_plugin* plugin, int nlhs, mxArray** plhs, int nrhs,
                             const mxArray** prhs, char* id, int id_size, int* left_over);
