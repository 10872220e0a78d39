// The contract between the numerical code and the host it runs in.
//
// The numerical code (core, anneal, refine) includes this header and the
// standard library, nothing else. Two implementations are chosen at link
// time: the standalone host (library, unit tests, benchmarks) and the mex
// host (plug-ins only). Every raising operation takes the running
// call_context first and never returns to its caller when it raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace drivefit {

// ---------------------------------------------------------------------------
// Location records, shown by the host in error reports. They are static data
// of the unit that raises; the host only reads them.

struct bounds_site {
    std::int32_t first;  // lowest valid index
    std::int32_t last;   // highest valid index, -1: given at the call
    int line;
    int column;
    const char* array_name;
    const char* function_name;
    const char* source_path;
};

struct integer_site {
    int line;
    int column;
    const char* function_name;
    const char* source_path;
};

struct error_site {
    int line;
    int column;
    const char* function_name;
    const char* source_path;
};

struct call_site {
    int line;
    const char* function_name;
    const char* source_path;
};

struct input_id {
    const char* name;
};

// ---------------------------------------------------------------------------
// Per-call state.

// The host state of one plug-in call (the root state) or of one thread inside
// a parallel region. Opaque to the numerical code.
struct runtime_state;

// Passed first to every operation that can raise. The chain of call sites is
// what an error report shows as the position of the failure.
struct call_context {
    const call_site* site;
    runtime_state* state;
    const call_context* previous;
};

// A call context one level deeper than `outer`, at `site`.
inline call_context nested(const call_context& outer, const call_site& site)
{
    return call_context{&site, outer.state, &outer};
}

// Run-time stack of call sites, kept in the state itself. The older gateway
// generation records positions here instead of chaining contexts.
void push_call_site(const call_context& ctx, const call_site& site);
void pop_call_site(const call_context& ctx);

// Holds `site` on the run-time stack for the length of a scope. An error
// raised inside reports it; the stack is balanced again as the error unwinds.
class call_site_frame {
public:
    call_site_frame(const call_context& ctx, const call_site& site) : ctx_(ctx)
    {
        push_call_site(ctx, site);
    }
    ~call_site_frame() { pop_call_site(ctx_); }
    call_site_frame(const call_site_frame&) = delete;
    call_site_frame& operator=(const call_site_frame&) = delete;

private:
    const call_context& ctx_;
};

// ---------------------------------------------------------------------------
// Errors. All of these raise and never return.

// One argument of an error message: a 32-bit integer or a text.
struct message_arg {
    bool is_text;
    std::int32_t number;
    std::string_view text;
};
inline message_arg msg_int(std::int32_t v) { return {false, v, {}}; }
inline message_arg msg_text(std::string_view s) { return {true, 0, s}; }

[[noreturn]] void raise_error(const call_context& ctx, const char* identifier,
                              std::initializer_list<message_arg> args = {});
[[noreturn]] void raise_error_at(const call_context& ctx, const error_site& site,
                                 const char* identifier);
[[noreturn]] void raise_allocation_error(const call_context& ctx, const error_site& site);

// ---------------------------------------------------------------------------
// Checks.

// Returns index when low <= index <= high, else raises the index error.
std::int32_t bounds_check(const call_context& ctx, std::int32_t index, std::int32_t low,
                          std::int32_t high, const bounds_site& site);
// The index error itself, for an index that does not even fit 32 bits.
[[noreturn]] void raise_index_error(const call_context& ctx, double index, std::int32_t low,
                                    std::int32_t high, const bounds_site& site);
// Raises the integer error when v is not an integer (fraction, NaN, Inf).
void integer_check(const call_context& ctx, double v, const integer_site& site);
// a * b, or the size-overflow error when the product does not fit 32 bits.
std::uint32_t size_mul(const call_context& ctx, std::uint32_t a, std::uint32_t b);
// The size-overflow error itself.
[[noreturn]] void raise_size_overflow(const call_context& ctx);

// ---------------------------------------------------------------------------
// Scratch memory and the release list.

// Null when exhausted: the caller raises the allocation error with its site.
void* scratch_malloc(std::size_t bytes);
void* scratch_calloc(std::size_t count, std::size_t size);
void scratch_free(void* p);

using release_routine = void (*)(void** handle);

// Registers a handle in the innermost open release scope of ctx's state. When
// an error unwinds that scope, the routine is called with the handle (once).
void push_release(const call_context& ctx, void** handle, release_routine routine);

// A release bracket: routines registered while it is open are called when an
// error unwinds through it, and forgotten when it closes normally.
class release_scope {
public:
    explicit release_scope(const call_context& ctx);
    ~release_scope();
    release_scope(const release_scope&) = delete;
    release_scope& operator=(const release_scope&) = delete;

private:
    runtime_state* state_;
    std::size_t mark_;
    int uncaught_;
};

// ---------------------------------------------------------------------------
// Interruption.

// Non-zero while the user asks to interrupt. Cheap: read it after every bead.
bool interrupt_requested();
// Raises the host's interruption error if one is pending. Called only while
// interrupt_requested() is true.
void break_check(const call_context& ctx);

// The caller's own request (drivefit/interrupt_request.hpp) that this
// thread's searches answer to besides the host's, or null. The threads of a
// parallel region take their opener's for the length of their share. The
// interpreter's host has none: Ctrl-C there is the interpreter's.
class interrupt_request;
const interrupt_request* caller_interrupt_request();
void set_caller_interrupt_request(const interrupt_request* request);

// ---------------------------------------------------------------------------
// Uniform random numbers from the host's global stream, strictly in (0, 1).
void host_uniforms(const call_context& ctx, double* out, int count);

// The table the call's stream is kept in (mt19937_runs.hpp), where the host
// keeps it so and the call has drawn from it: a draw may copy its uniforms
// from there and move the stream on itself. Null otherwise.
struct mt19937_blocks;
mt19937_blocks* host_stream_table(const call_context& ctx);

// ---------------------------------------------------------------------------
// Calling a host function by name ("rand", "message", "error").

struct host_array;  // an array owned by the host

host_array* create_double_scalar(double v);
host_array* create_char_row(std::string_view text);
void destroy_array(host_array* a);
const double* array_data(const host_array* a);

// Host arrays owned for the length of a scope: destroyed however it ends.
// One array (a host function's result) ...
class owned_host_array {
public:
    owned_host_array() = default;
    ~owned_host_array() { destroy_array(array_); }
    owned_host_array(const owned_host_array&) = delete;
    owned_host_array& operator=(const owned_host_array&) = delete;

    host_array* get() const { return array_; }
    host_array** slot() { return &array_; }  // where call_host_function puts its result

private:
    host_array* array_ = nullptr;
};

// ... or the arguments of one host call, which the host releases.
class owned_arguments {
public:
    owned_arguments(host_array** arrays, int count) : arrays_(arrays), count_(count) {}
    ~owned_arguments()
    {
        for (int i = 0; i < count_; ++i) destroy_array(arrays_[i]);
    }
    owned_arguments(const owned_arguments&) = delete;
    owned_arguments& operator=(const owned_arguments&) = delete;

private:
    host_array** arrays_;
    int count_;
};

// Runs the named host function; its argument arrays are released by the
// host. An error inside never returns. Unused result slots stay null.
void call_host_function(const call_context& ctx, int result_count, host_array** results,
                        int argument_count, host_array** arguments, const char* name,
                        const error_site& site);

// What a by-name call of "rand" (rand() or rand(rows, cols), count = rows *
// cols) would give, without the call: true when "rand" resolves to the
// host's own generator, which fills its result from the global stream in
// element order; the count uniforms are then in out. False when the draw
// must go through call_host_function (a user's "rand" shadows it, or the
// stream cannot be kept locally); out is then untouched.
bool draw_builtin_rand(const call_context& ctx, int count, double* out);

// Returns when `a`, the result of a host function, is a real array of class
// "double" with the given extents (dims.size() == 0: a scalar), else raises
// the type error naming `id` ("the result of ...").
void check_double_array(const call_context& ctx, const input_id& id, const host_array* a,
                        std::initializer_list<std::int32_t> dims);

// ---------------------------------------------------------------------------
// The process: its threads, the memory it may still take, its processor.

// Bytes of physical memory that can be taken now without swapping (0 when
// unknown).
std::size_t available_memory();

// The id of the running process: the child of a fork has an id of its own.
std::int64_t process_id();

// The process whose OpenMP thread pool has been started, as every module of
// this process sees it (the library and each plug-in link a copy of this
// code, but the pool belongs to the process): 0 when no record is known.
// The record lives in the process's environment, so a forked child, whatever
// module it loads, finds its parent's id there and knows that the pool's
// threads stayed behind. A record that reached this program image through
// exec() is ignored: a new image starts with a pool of its own.
std::int64_t pool_owner_process();

// Records the running process as the owner of the thread pool (see above).
// The environment is written once per process, when its first team starts
// (later calls find the record already theirs).
void record_pool_owner();

// False when this process cannot start a thread with the stack size that the
// OpenMP runtime would give its threads: the runtime would then end the
// process instead of failing a call. Starts and joins one idle thread.
bool threads_can_start();

// Whether the processor and the operating system run AVX (the wide
// registers saved by the OS) and AVX2: the checks before a unit built for
// them is called.
bool processor_has_avx();
bool processor_has_avx2();

// ---------------------------------------------------------------------------
// Parallel regions.
//
// No host call and no exception may cross the edge of a parallel region.
// Every thread of a region runs with a host state of its own; an error raised
// on a thread is kept by the region and raised again on the opening thread
// after the join. Inside a region nothing may reach the interpreter: no
// host_uniforms, no call_host_function, no host arrays. Errors, checks,
// scratch memory, the release list and the break check are safe there.

// True when ctx belongs to a thread of a parallel region.
bool in_parallel_region(const call_context& ctx);

// The host's side of one parallel region. The opening thread makes it before
// the region starts; each thread of the region runs its share through it;
// after the join the opener raises what it kept.
class parallel_region {
public:
    explicit parallel_region(const call_context& opener)
        : opener_(opener), interrupts_(caller_interrupt_request())
    {
    }
    parallel_region(const parallel_region&) = delete;
    parallel_region& operator=(const parallel_region&) = delete;

    // On a thread of the region: calls work(thread_ctx) with the thread's own
    // context (no site, a fresh host state, the opener's context as previous).
    template <class Work>
    void run_thread(Work&& work) noexcept
    {
        using work_type = std::remove_reference_t<Work>;
        enter_thread([](const call_context& thread_ctx,
                        void* w) { (*static_cast<work_type*>(w))(thread_ctx); },
                     &work);
    }

    // On a thread of the region: runs one iteration. When it raises, what the
    // thread registered for release is released, the error is kept (that of
    // the lowest iteration wins) and false is returned.
    template <class Body>
    bool run_iteration(const call_context& thread_ctx, std::int64_t index, Body&& body) noexcept
    {
        try {
            body();
            return true;
        } catch (...) {
            keep_error(thread_ctx, index, std::current_exception());
            return false;
        }
    }

    // On the opener, after the join: raises the kept error, if any.
    void raise_kept_error();

private:
    using thread_entry = void (*)(const call_context& thread_ctx, void* work);
    void enter_thread(thread_entry entry, void* work) noexcept;
    void keep_error(const call_context& thread_ctx, std::int64_t index,
                    std::exception_ptr error) noexcept;

    const call_context& opener_;
    const interrupt_request* interrupts_;  // the opener's, for the team
    std::mutex lock_;
    std::exception_ptr error_;
    std::int64_t error_index_ = 0;
};

}  // namespace drivefit
