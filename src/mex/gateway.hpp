// The gateway framework every plug-in is built on: exit routine, host state
// for the call, argument and result counts, the argument layer, results, and
// errors turned into the interpreter's errors after everything is released.
#pragma once

#include <cstdint>

#include "host/host.hpp"
#include "host/mex_api.hpp"
#include "host/runtime.hpp"

namespace drivefit::gateway {

// The two generations of the framework differ in what a plug-in exports (the
// newer one exports its exit routine, the older keeps it internal) and in its
// properties struct; a call runs the same way in both.
enum class generation { newer, older };

// Converts the arguments, calls the entry, and stores its results in slots.
using argument_layer = void (*)(const call_context& ctx, const mxArray* const* args,
                                mxArray** slots);

struct plugin {
    const char* entry_name;  // the search's entry point, as errors name it
    int input_count;
    int max_outputs;
    argument_layer layer;
    void (*one_time_init)(const call_context& ctx) = nullptr;  // once per load; null: nothing
    void (*exit_work)(const call_context& ctx) = nullptr;      // at unload; null: nothing
    // Handed to every root state of the plug-in: the threads of its parallel
    // regions keep their errors through it. Null: the host's own lock.
    locker_routine locker = nullptr;
    // Above input_count: the plug-in takes input_count ... max_inputs
    // arguments (name-value options after the fixed ones).
    int max_inputs = 0;
};

// The most arguments a plug-in can take.
inline constexpr int max_arguments = 32;

// The whole of a plug-in's mexFunction.
void run(const plugin& p, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Life-cycle routines, called by each plug-in's exported _initialize,
// _terminate and exit routine (plugin_exports.hpp). The exit routine is
// registered with mexAtExit on every call.
void initialize(const plugin& p);
void terminate(const plugin& p);
void at_exit(const plugin& p);

// The root context of the running call.
const call_context& root_context();

}  // namespace drivefit::gateway
