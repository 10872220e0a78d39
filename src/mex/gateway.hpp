// The gateway framework every plug-in is built on: exit routine, host state
// for the call, argument and result counts, the argument layer, results, and
// errors turned into the interpreter's errors after everything is released.
#pragma once

#include <cstdint>

#include "host/host.hpp"
#include "host/mex_api.hpp"
#include "host/runtime.hpp"

namespace drivefit::gateway {

// The plug-in's static host record.
struct plugin_record {
    bool first_time;
    bool initialised;
    std::uint32_t host_release_word;
    void (*error_routine)();
    const char* entry_name;
    void* call_stack;
    bool debug;
    std::uint32_t signature[4];
    void* signature_memory;
    std::uint32_t host_words[3] = {};  // for the host; zero unless a plug-in sets them
};

// The two generations of the framework. The newer one chains call contexts
// from the gateway down; the older one hands every operation the root state
// itself and keeps error positions on the run-time stack.
enum class generation { newer, older };

// Converts the arguments, calls the entry, and stores its results in slots.
using argument_layer = void (*)(const call_context& ctx, const mxArray* const* args,
                                mxArray** slots);

struct plugin {
    plugin_record* record;
    generation gen;
    int input_count;
    int max_outputs;
    argument_layer layer;
    void (*one_time_init)(const call_context& ctx);  // null: nothing to do
    void (*exit_work)(const call_context& ctx);      // null: nothing to do
    void (*exit_forwarder)();                         // registered with mexAtExit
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
// _terminate and exit routine.
void initialize(const plugin& p);
void terminate(const plugin& p);
void at_exit(const plugin& p);

// The root context of the running call.
const call_context& root_context();

}  // namespace drivefit::gateway
