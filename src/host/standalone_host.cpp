// Host operations for a build without an interpreter.
#include "host/standalone_host.hpp"

#include <atomic>
#include <drivefit/interrupt_request.hpp>
#include <map>
#include <string>

#include "host/mt19937_runs.hpp"
#include "host/uniform_source.hpp"

namespace drivefit {

struct host_array {
    std::vector<std::int32_t> dims;
    std::vector<double> values;
    bool is_complex = false;
    bool is_char = false;
    bool is_message = false;  // made by "message": text holds its identifier
    std::string text;
};

namespace standalone {
namespace {

mt19937_state make_default_stream()
{
    mt19937_state s;
    mt_seed(s, 5489u);
    return s;
}

mt19937_state global_stream = make_default_stream();
// The process-wide request, and how many requests of any kind are set: a
// search looks further only while one is, so the look after every bead
// stays one load.
std::atomic<bool> interrupt_flag{false};
// Equals the number of flags now on, the process-wide one and those of interrupt_request objects.
// Each setter adjusts it only when its flag really changes.
std::atomic<int> requests_set{0};
// One per thread: a region's threads do not inherit it, so parallel_region::enter_thread installs
// the opener's request.
thread_local const interrupt_request* caller_request = nullptr;
std::atomic<long> live_arrays{0};
std::map<std::string, host_function>& functions()
{
    // Built at first use, so code running during static initialisation can already register a
    // function.
    static std::map<std::string, host_function> table;
    return table;
}

// The arrays made here are the ones destroy_array counts down again, which keeps live_arrays at
// the number still alive.
host_array* new_array()
{
    ++live_arrays;
    return new host_array;
}

std::string size_text(const std::vector<std::int32_t>& dims)
{
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? " x " : "") + std::to_string(dims[i]);
    return s;
}

// "rand", "rand(m, n)" from the global stream.
void builtin_rand(const call_context& ctx, int result_count, host_array** results,
                  int argument_count, host_array** arguments)
{
    std::vector<std::int32_t> dims{1, 1};
    // Any number of arguments other than two leaves the size at 1 x 1.
    if (argument_count == 2) {
        dims = {static_cast<std::int32_t>(arguments[0]->values.at(0)),
                static_cast<std::int32_t>(arguments[1]->values.at(0))};
    }
    std::vector<double> values(static_cast<std::size_t>(dims[0]) * dims[1]);
    // Draws even when no result is wanted, so the stream advances the same either way.
    host_uniforms(ctx, values.data(), static_cast<int>(values.size()));
    if (result_count > 0) results[0] = create_double_array(dims, values);
}

}  // namespace

call_scope::call_scope() { reset_runtime_state(state_); }

call_scope::call_scope(mt19937_state& stream, stream_use use) : call_scope()
{
    state_.stream = &stream;
    if (use == stream_use::whole_call) {
        taken_ = std::make_unique<taken_stream>(stream);
        // If the blocks are not usable, stream_blocks stays null and host_uniforms draws from the
        // stream set above.
        if (taken_->usable()) state_.stream_blocks = &taken_->blocks();
    }
}

// Destroying taken_ writes the advanced state back to the caller's stream, which must therefore
// outlive the scope.
call_scope::~call_scope() = default;

mt19937_state get_stream_state() { return global_stream; }
void set_stream_state(const mt19937_state& s) { global_stream = s; }
void seed_stream(std::uint32_t seed) { mt_seed(global_stream, seed); }
void set_interrupt_requested(bool on)
{
    // exchange returns the old value, so setting true twice counts once and a single false brings
    // the count back.
    if (interrupt_flag.exchange(on) != on) requests_set += on ? 1 : -1;
}

void set_host_function(const std::string& name, host_function fn)
{
    if (fn)
        functions()[name] = std::move(fn);
    else
        functions().erase(name);
}

host_array* create_double_array(std::vector<std::int32_t> dims, std::vector<double> values)
{
    host_array* a = new_array();
    a->dims = std::move(dims);
    a->values = std::move(values);
    return a;
}

host_array* create_complex_array(std::vector<std::int32_t> dims)
{
    // Holds a size and the complex flag but no elements, so its data must not be read.
    // check_double_array turns it away by the flag.
    host_array* a = create_double_array(dims, {});
    a->is_complex = true;
    return a;
}

long live_array_count() { return live_arrays; }

}  // namespace standalone

void interrupt_request::set(bool on) noexcept
{
    if (on_.exchange(on) != on) standalone::requests_set += on ? 1 : -1;
}

bool interrupt_request::is_set() const noexcept
{
    // A request set on any parent counts for this one too, so the parents must stay alive as long
    // as it is asked. Relaxed loads suffice because no other data is read on the strength of the
    // flag.
    for (const interrupt_request* r = this; r; r = r->parent_)
        if (r->on_.load(std::memory_order_relaxed)) return true;
    return false;
}

// Remembers the request it replaces, so scopes nest; they must close on the thread that opened
// them, in reverse order.
interrupt_scope::interrupt_scope(const interrupt_request& request) noexcept
    : replaced_(standalone::caller_request)
{
    standalone::caller_request = &request;
}

interrupt_scope::~interrupt_scope() { standalone::caller_request = replaced_; }

const interrupt_request* caller_interrupt_request() { return standalone::caller_request; }

void set_caller_interrupt_request(const interrupt_request* request)
{
    standalone::caller_request = request;
}

// A request stands until its owner withdraws it: every search it is meant
// for sees it, however many look.
bool interrupt_requested()
{
    if (standalone::requests_set.load(std::memory_order_relaxed) == 0) return false;
    if (standalone::interrupt_flag.load(std::memory_order_relaxed)) return true;
    const interrupt_request* own = standalone::caller_request;
    // The count may stem from a request meant for another caller, so this thread's own chain
    // decides. Without one, the search goes on.
    return own && own->is_set();
}

void break_check(const call_context& ctx)
{
    if (interrupt_requested()) raise_error(ctx, error_id::interrupted);
}

void host_uniforms(const call_context& ctx, double* out, int count)
{
    // Must come before the stream: a whole_call scope sets both, and the stream object stays at
    // its old position until the scope ends, so drawing from it would repeat uniforms.
    if (ctx.state && ctx.state->stream_blocks) {
        own_blocks_uniforms(ctx, *ctx.state->stream_blocks, out, count);
        return;
    }
    mt19937_state& stream = ctx.state && ctx.state->stream ? *ctx.state->stream : standalone::global_stream;
    own_stream_uniforms(ctx, stream, out, count);
}

mt19937_blocks* host_stream_table(const call_context& ctx)
{
    return ctx.state ? ctx.state->stream_blocks : nullptr;
}

host_array* create_double_scalar(double v) { return standalone::create_double_array({1, 1}, {v}); }

host_array* create_char_row(std::string_view text)
{
    host_array* a = standalone::new_array();
    a->is_char = true;
    a->text = std::string(text);
    // The characters live in text and values stays empty; an empty text gives 1 x 0.
    a->dims = {1, static_cast<std::int32_t>(text.size())};
    return a;
}

void destroy_array(host_array* a)
{
    if (!a) return;
    --standalone::live_arrays;
    delete a;
}

const double* array_data(const host_array* a) { return a->values.data(); }

void call_host_function(const call_context& ctx, int result_count, host_array** results,
                        int argument_count, host_array** arguments, const char* name,
                        const error_site& site)
{
    const owned_arguments release(arguments, argument_count);
    // A result the function leaves unset stays null, which check_double_array reports as
    // "nothing".
    for (int i = 0; i < result_count; ++i) results[i] = nullptr;

    const std::string fn = name;
    if (auto it = standalone::functions().find(fn); it != standalone::functions().end()) {
        it->second(result_count, results, argument_count, arguments);
    } else if (fn == "rand") {
        standalone::builtin_rand(ctx, result_count, results, argument_count, arguments);
    } else if (fn == "message") {
        // A message object stands for its identifier.
        if (result_count > 0) {
            results[0] = create_char_row(arguments[0]->text);
            // The flag lets "error" tell an identifier from plain text.
            results[0]->is_message = true;
        }
    } else if (fn == "error") {
        // error(message) raises the message's identifier; error(text) raises
        // an error whose message is the text, without identifier.
        const host_array* what = argument_count > 0 ? arguments[0] : nullptr;
        if (what && what->is_message) raise_error_at(ctx, site, what->text.c_str());
        // With an empty identifier the catalogue returns the text alone, without a position.
        raise_error(ctx, "", {msg_text(what ? what->text : std::string())});
    } else {
        raise_error_at(ctx, site, "drivefit:undefinedFunction");
    }
}

bool draw_builtin_rand(const call_context& ctx, int count, double* out)
{
    if (standalone::functions().count("rand") != 0) return false;
    host_uniforms(ctx, out, count);
    return true;
}

void check_double_array(const call_context& ctx, const input_id& id, const host_array* a,
                        std::initializer_list<std::int32_t> dims)
{
    std::vector<std::int32_t> want(dims);
    // No sizes means a scalar and one size means a column: {} becomes 1 x 1 and {3} becomes 3 x 1.
    if (want.empty()) want = {1, 1};
    if (want.size() == 1) want.push_back(1);
    const bool ok = a && !a->is_char && !a->is_complex && a->dims == want;
    if (ok) return;
    const std::string expected = "a real double array of size " + standalone::size_text(want);
    const std::string got = !a ? "nothing"
                            : a->is_char ? "char"
                            : a->is_complex ? "complex double"
                                            : "double of size " + standalone::size_text(a->dims);
    // A char array from "rand" where a scalar was due reads: the result of "rand" must be a real
    // double array of size 1 x 1 (got char).
    raise_error(ctx, error_id::type_mismatch,
                {msg_text(id.name), msg_text(expected), msg_text(got), msg_text("result")});
}

}  // namespace drivefit
