#include "mex/gateway.hpp"

#include <exception>
#include <string>

#include "host/host_error.hpp"
#include "host/mex_host.hpp"
#include "host/runtime.hpp"

namespace drivefit::gateway {

namespace {

// The plug-in's root state: alive from initialize to terminate.
runtime_state root_storage{};
call_context root{nullptr, nullptr, nullptr};

void open_root_state(const plugin& p)
{
    reset_runtime_state(root_storage);
    root_storage.locker = p.locker;
    root = call_context{nullptr, &root_storage, nullptr};
}

void close_root_state() { root = call_context{nullptr, nullptr, nullptr}; }

std::string report_text(const host_error& e)
{
    std::string text = e.message();
    const auto& chain = e.call_chain();
    if (!chain.empty()) {
        text += "; called from";
        for (std::size_t i = 0; i < chain.size(); ++i)
            text += (i ? " > " : " ") + chain[i].function_name + " line " +
                    std::to_string(chain[i].line);
    }
    return text;
}

// Everything a failed call holds is released before the error reaches the
// interpreter: registered arrays, result arrays, the stream, the host state.
void abandon_call(mxArray** slots, int slot_count)
{
    if (root.state) release_down_to(root_storage, 0);
    for (int i = 0; i < slot_count; ++i) {
        if (slots[i]) mxDestroyArray(slots[i]);
        slots[i] = nullptr;
    }
    try {
        mex_host::end_call();
    } catch (...) {
        // The stream could not be handed back; the original error matters more.
    }
    close_root_state();
}

}  // namespace

const call_context& root_context() { return root; }

void initialize(const plugin& p)
{
    open_root_state(p);
    mex_host::begin_call();
    if (p.record->first_time) {
        if (p.one_time_init) p.one_time_init(root);
        p.record->first_time = false;
        p.record->initialised = true;
    }
}

void terminate(const plugin&)
{
    mex_host::end_call();
    close_root_state();
}

void at_exit(const plugin& p)
{
    open_root_state(p);
    if (p.exit_work) p.exit_work(root);
    close_root_state();
}

void run(const plugin& p, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    mexAtExit(p.exit_forwarder);
    const int returned = nlhs < 1 ? 1 : nlhs;
    constexpr int max_slots = 4;
    mxArray* slots[max_slots] = {nullptr, nullptr, nullptr, nullptr};
    const char* entry = p.record->entry_name;

    // The host state belongs to one call at a time. A call that arrives while
    // another runs (a user's rand.m calling the plug-in again) is refused and
    // leaves the running call's state alone.
    if (root.state)
        mexErrMsgIdAndTxt("drivefit:recursiveCall",
                          "%s was called again while one of its calls was still running",
                          entry);

    std::string failed_id;
    std::string failed_text;
    try {
        initialize(p);
        const int most = p.max_inputs > p.input_count ? p.max_inputs : p.input_count;
        if (nrhs < p.input_count || nrhs > most)
            raise_error(root, "EMLRT:runTime:WrongNumberOfInputs",
                        {msg_int(p.input_count), msg_text(entry)});
        if (nlhs > p.max_outputs)
            raise_error(root, "EMLRT:runTime:TooManyOutputArguments", {msg_text(entry)});

        const mxArray* args[max_arguments] = {};
        for (int i = 0; i < nrhs && i < max_arguments; ++i) args[i] = prhs[i];
        // The newer generation opens a context of its own for the argument
        // layer; the older one hands it the root state itself. Both have the
        // same shape here: no site, the root state, no outer context.
        const call_context layer_ctx = p.gen == generation::newer
                                           ? call_context{nullptr, root.state, nullptr}
                                           : root;
        p.layer(layer_ctx, args, slots);

        for (int i = 0; i < max_slots; ++i) {
            if (i < returned) {
                plhs[i] = slots[i];
            } else if (slots[i]) {
                mxDestroyArray(slots[i]);
            }
            slots[i] = nullptr;
        }
        terminate(p);
        return;
    } catch (const host_error& e) {
        failed_id = e.identifier();
        failed_text = report_text(e);
    } catch (...) {
        // The interpreter's own exceptions (its errors, Ctrl-C) pass through.
        abandon_call(slots, max_slots);
        throw;
    }
    abandon_call(slots, max_slots);
    mexErrMsgIdAndTxt(failed_id.c_str(), "%s", failed_text.c_str());
}

}  // namespace drivefit::gateway
