// The parts of the host contract that do not depend on the host: errors,
// checks, scratch memory, the release list and the run-time stack.
#include "host/runtime.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <drivefit/host_error.hpp>

namespace drivefit {

namespace {

// Turns failures into thrown host_error objects and keeps the per-call bookkeeping in
// runtime_state: a stack of call sites and a list of pending releases. The checks return normally
// on a good value; otherwise they fill an error_location, add the call chain read from the context
// and throw, and the host_error constructor composes the message. Pending releases run when an
// exception unwinds through a release_scope or when a region's thread keeps an error. A state must
// go through reset_runtime_state first, because its counts index fixed arrays.
std::string number_text(double v)
{
    char buf[64];
    // Seventeen significant digits tell any two doubles apart: 7 prints as "7", 0.1 as
    // "0.10000000000000001". The longest such text fits the buffer easily.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string position_text(const error_location& at)
{
    if (at.what == error_location::kind::none) return {};
    std::string s = " in " + at.function_name + ", line " + std::to_string(at.line);
    if (at.column > 0) s += ", column " + std::to_string(at.column);
    return s;
}

// A missing argument reads as empty text, so a message raised with too few arguments still
// composes. The empty string is static because a reference to it is returned.
const std::string& text_arg(const std::vector<error_argument>& args, std::size_t i)
{
    static const std::string empty;
    return i < args.size() ? args[i].text : empty;
}

// The host's message catalogue: one text per identifier.
std::string catalogue_text(const std::string& id, const std::vector<error_argument>& args,
                           const error_location& at, double value)
{
    // An error without identifier, error(text): the text is the whole message.
    if (id.empty()) return text_arg(args, 0);
    const std::string where = position_text(at);
    // A third number: the most a plug-in with name-value options takes.
    if (id == "EMLRT:runTime:WrongNumberOfInputs" && args.size() >= 3)
        return text_arg(args, 1) + " takes " + std::to_string(args[0].number) + " to " +
               std::to_string(args[2].number) + " input arguments";
    // Must follow the test for three arguments, since three also satisfy this condition and the
    // upper limit would be dropped.
    if (id == "EMLRT:runTime:WrongNumberOfInputs" && args.size() >= 2)
        return text_arg(args, 1) + " takes " + std::to_string(args[0].number) +
               " input arguments";
    if (id == "EMLRT:runTime:TooManyOutputArguments")
        return "too many output arguments requested from " + text_arg(args, 0);
    // The index comes from the error's value, the array name and range from its location, as
    // raise_index_error fills them. Index 7 into x with range 1 to 5 gives: index 7 is out of
    // bounds for "x" (valid range 1 to 5).
    if (id == error_id::index_out_of_bounds)
        return "index " + number_text(value) + " is out of bounds for \"" + at.array_name +
               "\" (valid range " + std::to_string(at.first) + " to " +
               std::to_string(at.last) + ")" + where;
    if (id == error_id::non_integer)
        return "value " + number_text(value) + " must be an integer" + where;
    if (id == error_id::type_mismatch) {
        // A fourth argument "result": the value a host function returned.
        const bool result = text_arg(args, 3) == "result";
        // Arguments are, in order, the name, what was expected and what arrived;
        // check_double_array adds the fourth to switch the wording.
        return (result ? "the result of \"" : "argument \"") + text_arg(args, 0) +
               "\" must be " + text_arg(args, 1) + " (got " + text_arg(args, 2) + ")";
    }
    if (id == error_id::out_of_memory) return "out of memory" + where;
    if (id == error_id::size_overflow)
        return "an array has more than 2^31 - 1 elements" + where;
    if (id == error_id::interrupted) return "interrupted by the user";
    if (id == error_id::dead_stream)
        return "the random stream's state is all zero, so it would give only zeros; set a new "
               "state first, e.g. rand(\"state\", 1)";
    if (id == "Coder:MATLAB:innerdim")
        return "inner matrix dimensions must agree" + where;
    if (id == "Coder:toolbox:mtimes_noDynamicScalarExpansion")
        return "a matrix product whose operand is a scalar only at run time is not "
               "supported; make the operand's size fixed" + where;
    if (id == "drivefit:invalidOption")
        return "option \"" + text_arg(args, 0) + "\" must be " + text_arg(args, 1);
    if (id == "drivefit:unknownOption")
        return "\"" + text_arg(args, 0) + "\" is not an option" +
               (args.size() >= 2 ? "; the options are " + text_arg(args, 1) : "");
    if (id == "drivefit:unknownKind")
        return "kind \"" + text_arg(args, 0) +
               "\" is not one of \"levels\", \"amplitudes\", \"phases\", \"angles\"";
    if (id == "drivefit:infeasibleConstraints")
        return "no amplitudes in [-10, 10] satisfy A*d <= b" + where;
    if (id == "Coder:MATLAB:rand_invalidTwisterState")
        return "the Mersenne Twister state of a thread stream is invalid" + where;
    // An identifier without an entry above still yields a usable message: the identifier, its
    // arguments and the position. call_host_function relies on this for
    // "drivefit:undefinedFunction".
    std::string s = id;
    for (const auto& a : args) s += " " + (a.is_text ? a.text : std::to_string(a.number));
    return s + where;
}

// Lists the state's pushed sites first, oldest to newest, then the sites of the linked contexts,
// outermost to innermost. A null state and contexts without a site are skipped. In a region's
// thread the links lead on to the opener's contexts, but the pushed sites are the thread's own.
std::vector<call_frame> call_chain_of(const call_context& ctx)
{
    std::vector<call_frame> chain;
    const runtime_state* state = ctx.state;
    if (state) {
        // Sites pushed beyond the stack's capacity are counted, not kept.
        const std::size_t kept = state->call_site_depth < runtime_state::max_call_sites
                                     ? state->call_site_depth
                                     : runtime_state::max_call_sites;
        for (std::size_t i = 0; i < kept; ++i)
            chain.push_back({state->call_sites[i]->line, state->call_sites[i]->function_name});
    }
    std::vector<call_frame> contexts;
    for (const call_context* c = &ctx; c; c = c->previous)
        if (c->site) contexts.push_back({c->site->line, c->site->function_name});
    // The walk along previous collected the innermost context first, so the reverse iterators
    // restore calling order.
    chain.insert(chain.end(), contexts.rbegin(), contexts.rend());
    return chain;
}

// The texts are copied into strings the error owns, because the error outlives the argument list
// of the call that raised it.
std::vector<error_argument> copy_args(std::initializer_list<message_arg> args)
{
    std::vector<error_argument> out;
    for (const auto& a : args) out.push_back({a.is_text, a.number, std::string(a.text)});
    return out;
}

// Null names become empty strings, since constructing a std::string from a null pointer is
// undefined.
error_location location_of(const error_site& site)
{
    error_location at;
    at.what = error_location::kind::site;
    at.line = site.line;
    at.column = site.column;
    at.function_name = site.function_name ? site.function_name : "";
    at.source_path = site.source_path ? site.source_path : "";
    return at;
}

}  // namespace

// The message is composed from the members, not the parameters, which have been moved from by
// then. This needs message_ to be declared after the members it reads, and what_ after message_,
// as members initialise in declaration order.
host_error::host_error(std::string identifier, std::vector<error_argument> arguments,
                       error_location location, std::vector<call_frame> call_chain,
                       double value)
    : identifier_(std::move(identifier)),
      arguments_(std::move(arguments)),
      location_(std::move(location)),
      call_chain_(std::move(call_chain)),
      value_(value),
      message_(catalogue_text(identifier_, arguments_, location_, value_)),
      what_(message_)
{
}

// Changes only what_ and keeps message_, so a second call replaces the first sentence instead of
// nesting it. "Search failed" before "out of memory" reads "Search failed [out of memory]".
void host_error::say_first(const std::string& sentence)
{
    if (!sentence.empty()) what_ = sentence + " [" + message_ + "]";
}

void reset_runtime_state(runtime_state& state)
{
    // The entry arrays need no clearing, since only entries below the two counts are read.
    state.release_count = 0;
    state.call_site_depth = 0;
    state.in_parallel_region = false;
    state.locker = nullptr;
    state.stream = nullptr;
    state.stream_blocks = nullptr;
}

// Stores the site's address, so the site must live until the matching pop. The depth grows even
// when the stack is full: a 33rd push stores nothing, and its pop brings the depth back to 32 with
// the kept sites intact.
void push_call_site(const call_context& ctx, const call_site& site)
{
    runtime_state& s = *ctx.state;
    if (s.call_site_depth < runtime_state::max_call_sites) s.call_sites[s.call_site_depth] = &site;
    ++s.call_site_depth;
}

void pop_call_site(const call_context& ctx)
{
    runtime_state& s = *ctx.state;
    // The depth is unsigned, so a pop on an empty stack must not decrement it.
    if (s.call_site_depth > 0) --s.call_site_depth;
}

void raise_error(const call_context& ctx, const char* identifier,
                 std::initializer_list<message_arg> args)
{
    throw host_error(identifier, copy_args(args), {}, call_chain_of(ctx));
}

void raise_error_at(const call_context& ctx, const error_site& site, const char* identifier)
{
    throw host_error(identifier, {}, location_of(site), call_chain_of(ctx));
}

void raise_allocation_error(const call_context& ctx, const error_site& site)
{
    throw host_error(error_id::out_of_memory, {}, location_of(site), call_chain_of(ctx));
}

// Both ends are inclusive, and the index is returned so the check can stand inside a subscript.
// With low 1 and high 0, an empty range, every index raises.
std::int32_t bounds_check(const call_context& ctx, std::int32_t index, std::int32_t low,
                          std::int32_t high, const bounds_site& site)
{
    if (index >= low && index <= high) return index;
    raise_index_error(ctx, index, low, high, site);
}

void raise_index_error(const call_context& ctx, double index, std::int32_t low,
                       std::int32_t high, const bounds_site& site)
{
    error_location at;
    at.what = error_location::kind::bounds;
    at.line = site.line;
    at.column = site.column;
    at.array_name = site.array_name ? site.array_name : "";
    at.function_name = site.function_name ? site.function_name : "";
    at.source_path = site.source_path ? site.source_path : "";
    at.first = low;
    at.last = high;
    throw host_error(error_id::index_out_of_bounds, {}, std::move(at), call_chain_of(ctx), index);
}

void integer_check(const call_context& ctx, double v, const integer_site& site)
{
    // The finite test is needed because infinity equals its own truncation. 3.0 passes and 2.5
    // raises. Magnitude is not tested, so 1e300 passes too.
    if (std::isfinite(v) && std::trunc(v) == v) return;
    error_location at;
    at.what = error_location::kind::integer;
    at.line = site.line;
    at.column = site.column;
    at.function_name = site.function_name ? site.function_name : "";
    at.source_path = site.source_path ? site.source_path : "";
    throw host_error(error_id::non_integer, {}, std::move(at), call_chain_of(ctx), v);
}

std::uint32_t size_mul(const call_context& ctx, std::uint32_t a, std::uint32_t b)
{
    // Widening one factor first makes the product 64 bits wide, so the overflow is visible: 65536
    // * 65536 is 4294967296 and raises, while 65535 * 65537 is 4294967295 and passes.
    const std::uint64_t p = static_cast<std::uint64_t>(a) * b;
    if (p > 0xFFFFFFFFull) raise_size_overflow(ctx);
    return static_cast<std::uint32_t>(p);
}

void raise_size_overflow(const call_context& ctx) { raise_error(ctx, error_id::size_overflow); }

// malloc(0) may return null, so at least one byte is requested and null can only mean failure.
void* scratch_malloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void* scratch_calloc(std::size_t count, std::size_t size)
{
    return std::calloc(count ? count : 1, size ? size : 1);
}

void scratch_free(void* p) { std::free(p); }

// The entry holds the address of the caller's handle, not the pointer in it, so the handle must
// stay in place until its entry is run or dropped.
void push_release(const call_context& ctx, void** handle, release_routine routine)
{
    runtime_state& s = *ctx.state;
    if (s.release_count >= runtime_state::max_releases) {
        // The list is full: release at once rather than risk a leak later.
        routine(handle);
        // Thrown before an entry is stored, so unwinding does not release this handle a second
        // time.
        raise_error(ctx, error_id::out_of_memory);
    }
    s.releases[s.release_count++] = {handle, routine};
}

void release_down_to(runtime_state& state, std::size_t mark)
{
    while (state.release_count > mark) {
        // The entry leaves the list before its routine runs, so it cannot run twice. With a count
        // of 5 and a mark of 2, entries 4, 3 and 2 run in that order.
        const release_entry e = state.releases[--state.release_count];
        e.routine(e.handle);
    }
}

bool in_parallel_region(const call_context& ctx)
{
    return ctx.state && ctx.state->in_parallel_region;
}

void parallel_region::enter_thread(thread_entry entry, void* work) noexcept
{
    // The thread's host state lives on its own stack for the length of its
    // share of the region: nothing is allocated, nothing is shared.
    runtime_state state;
    reset_runtime_state(state);
    state.in_parallel_region = true;
    // Passed on so that keep_error in this thread uses the same lock as the rest of the team.
    state.locker = opener_.state ? opener_.state->locker : nullptr;
    const call_context thread_ctx{nullptr, &state, &opener_};
    // The team answers to the opener's interruption request; a pool thread
    // keeps its own for when it runs work of its own again.
    const interrupt_request* const own_interrupts = caller_interrupt_request();
    set_caller_interrupt_request(interrupts_);
    try {
        entry(thread_ctx, work);
    } catch (...) {
        // Iterations keep their own errors; this only guards the region's edge.
        keep_error(thread_ctx, INT64_MAX, std::current_exception());
    }
    // Reached on both paths, because the catch-all lets no exception past it.
    set_caller_interrupt_request(own_interrupts);
}

void parallel_region::keep_error(const call_context& thread_ctx, std::int64_t index,
                                 std::exception_ptr error) noexcept
{
    // The thread's own releases need no lock; the region's record of the
    // error is shared by the team, so it is written under the plug-in's
    // locker where the plug-in has one, else under the region's own lock.
    release_down_to(*thread_ctx.state, 0);
    // The locker passes on a single pointer, so the update travels as one struct. It lives on this
    // stack frame and must be used before the locker returns.
    struct kept {
        parallel_region* region;
        std::int64_t index;
        std::exception_ptr* error;
    } update{this, index, &error};
    // Captures nothing, so that it converts to the plain function pointer a locker_routine takes.
    const auto keep = [](void* data) {
        kept& k = *static_cast<kept*>(data);
        // The lowest index wins, whichever thread finishes first: after errors at 7, 3 and 5, the
        // one at 3 is kept.
        if (!k.region->error_ || k.index < k.region->error_index_) {
            k.region->error_ = std::move(*k.error);
            k.region->error_index_ = k.index;
        }
    };
    if (const locker_routine locker = thread_ctx.state->locker) {
        locker(keep, &update);
    } else {
        const std::lock_guard<std::mutex> hold(lock_);
        keep(&update);
    }
}

// Reads the record without a lock, so the team must have finished. The record is cleared before
// anything is thrown, and a pending interruption takes the place of the kept error.
void parallel_region::raise_kept_error()
{
    if (!error_) return;
    std::exception_ptr error = std::move(error_);
    error_ = nullptr;
    // An interruption pending on the opener is raised the host's own way.
    if (interrupt_requested()) break_check(opener_);
    std::rethrow_exception(error);
}

release_scope::release_scope(const call_context& ctx)
    : state_(ctx.state), mark_(ctx.state->release_count), uncaught_(std::uncaught_exceptions())
{
}

release_scope::~release_scope()
{
    // Compares with the count taken at construction rather than with zero, so a scope opened while
    // another exception is already unwinding still recognises its own normal end.
    if (std::uncaught_exceptions() > uncaught_) {
        release_down_to(*state_, mark_);
    } else if (state_->release_count > mark_) {
        state_->release_count = mark_;  // closed normally: the owner released them
    }
}

}  // namespace drivefit
