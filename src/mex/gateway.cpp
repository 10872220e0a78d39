#include "mex/gateway.hpp"

#include <exception>
#include <new>
#include <string>

#include <drivefit/host_error.hpp>
#include "host/mex_host.hpp"
#include "host/runtime.hpp"
#include "mex/user_messages.hpp"

namespace drivefit::gateway {

namespace {

// The plug-in's root state: alive from initialize to terminate.
runtime_state root_storage{};
call_context root{nullptr, nullptr, nullptr};

// Each plug-in links its own copy of this unit: these are the loaded plug-in's.
bool first_call_since_load = true;
const plugin* loaded_plugin = nullptr;

// Registered with mexAtExit: the interpreter calls it when it unloads the plug-in.
void exit_routine()
{
    if (loaded_plugin) at_exit(*loaded_plugin);
}

void open_root_state(const plugin& p)
{
    reset_runtime_state(root_storage);
    root_storage.locker = p.locker;
    root = call_context{nullptr, &root_storage, nullptr};
}

void close_root_state() { root = call_context{nullptr, nullptr, nullptr}; }

// What is wrong in the user's words, then in brackets the technical part:
// the host's text and the chain of calls the error was raised through.
std::string report_text(const host_error& e, const user_call& call)
{
    std::string text = e.message();
    const auto& chain = e.call_chain();
    if (!chain.empty()) {
        text += "; called from";
        for (std::size_t i = 0; i < chain.size(); ++i)
            text += (i ? " > " : " ") + chain[i].function_name + " line " +
                    std::to_string(chain[i].line);
    }
    const std::string sentence = user_sentence(e, call);
    return sentence.empty() ? text : sentence + " [" + text + "]";
}

// The result arrays of a call: those not handed to the caller are
// destroyed, on every way out of the call.
class result_slots {
public:
    static constexpr int count = 4;
    result_slots() = default;
    ~result_slots() { destroy(); }
    result_slots(const result_slots&) = delete;
    result_slots& operator=(const result_slots&) = delete;

    mxArray** get() { return slots_; }
    // Hands the first `returned` to the caller; the rest are destroyed.
    void hand_over(mxArray* plhs[], int returned)
    {
        for (int i = 0; i < count && i < returned; ++i) {
            plhs[i] = slots_[i];
            slots_[i] = nullptr;
        }
        destroy();
    }
    void destroy()
    {
        for (mxArray*& a : slots_) {
            if (a) mxDestroyArray(a);
            a = nullptr;
        }
    }

private:
    mxArray* slots_[count] = {nullptr, nullptr, nullptr, nullptr};
};

// Everything a failed call holds is released before the error reaches the
// interpreter: registered arrays, result arrays, the stream, the host state.
void abandon_call(result_slots& slots)
{
    if (root.state) release_down_to(root_storage, 0);
    slots.destroy();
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
    if (first_call_since_load) {
        if (p.one_time_init) p.one_time_init(root);
        first_call_since_load = false;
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
    loaded_plugin = &p;
    mexAtExit(exit_routine);
    const int returned = nlhs < 1 ? 1 : nlhs;
    result_slots slots;
    const char* entry = p.entry_name;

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
        if ((nrhs < p.input_count || nrhs > most) && most > p.input_count)
            raise_error(root, "EMLRT:runTime:WrongNumberOfInputs",
                        {msg_int(p.input_count), msg_text(entry), msg_int(most)});
        if (nrhs < p.input_count || nrhs > most)
            raise_error(root, "EMLRT:runTime:WrongNumberOfInputs",
                        {msg_int(p.input_count), msg_text(entry)});
        if (nlhs > p.max_outputs)
            raise_error(root, "EMLRT:runTime:TooManyOutputArguments", {msg_text(entry)});

        const mxArray* args[max_arguments] = {};
        for (int i = 0; i < nrhs && i < max_arguments; ++i) args[i] = prhs[i];
        p.layer(root, args, slots.get());

        slots.hand_over(plhs, returned);
        terminate(p);
        return;
    } catch (const host_error& e) {
        failed_id = e.identifier();
        failed_text = report_text(e, {entry, nrhs, prhs, nlhs});
    } catch (const std::bad_alloc&) {
        // Memory the call asked of the C++ runtime or of the interpreter
        // (mxMalloc) ran out: the host's error, as for its own scratch.
        failed_id = error_id::out_of_memory;
        failed_text = host_error(failed_id, {}, {}, {}).message();
    } catch (...) {
        // The interpreter's own exceptions (its errors, Ctrl-C) pass through.
        abandon_call(slots);
        throw;
    }
    abandon_call(slots);
    mexErrMsgIdAndTxt(failed_id.c_str(), "%s", failed_text.c_str());
}

}  // namespace drivefit::gateway
