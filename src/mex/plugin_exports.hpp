// A plug-in's exports, written once for all of them.
//
//   DRIVEFIT_PLUGIN(ENTRY, GENERATION, PROPERTIES, inputs, outputs, layer, ...)
//
// defines the plug-in (gateway::plugin: ENTRY's name, then the remaining
// fields in order) and exports ENTRY_initialize, ENTRY_terminate, in the
// newer generation ENTRY_atexit, then mexFunction and emlrtMexFcnProperties
// (PROPERTIES, a table of mex/properties). A plug-in's source file is its
// argument layer and this line.
#pragma once

#include "host/mex_api.hpp"
#include "mex/function_properties.hpp"
#include "mex/gateway.hpp"

#define DRIVEFIT_PLUGIN(entry, gen, properties_table, ...)                                      \
    DRIVEFIT_PLAIN_PLUGIN(entry, gen, __VA_ARGS__)                                              \
    DRIVEFIT_EXPORT mxArray* emlrtMexFcnProperties()                                            \
    {                                                                                           \
        return ::drivefit::properties::build_function_properties(properties_table);             \
    }

// A plug-in of this project's own (drive_optimize), with no properties
// struct to report: the same exports but emlrtMexFcnProperties.
#define DRIVEFIT_PLAIN_PLUGIN(entry, gen, ...)                                                  \
    namespace {                                                                                 \
    const ::drivefit::gateway::plugin entry##_plugin{#entry, __VA_ARGS__};                      \
    }                                                                                           \
    DRIVEFIT_EXPORT void entry##_initialize(void*) { ::drivefit::gateway::initialize(entry##_plugin); } \
    DRIVEFIT_EXPORT void entry##_terminate() { ::drivefit::gateway::terminate(entry##_plugin); } \
    DRIVEFIT_PLUGIN_ATEXIT_##gen(entry)                                                         \
    DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) \
    {                                                                                           \
        ::drivefit::gateway::run(entry##_plugin, nlhs, plhs, nrhs, prhs);                       \
    }

#define DRIVEFIT_PLUGIN_ATEXIT_newer(entry) \
    DRIVEFIT_EXPORT void entry##_atexit() { ::drivefit::gateway::at_exit(entry##_plugin); }
#define DRIVEFIT_PLUGIN_ATEXIT_older(entry)
