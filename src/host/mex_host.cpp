// Host operations inside the interpreter, through the MEX C API.
#include "host/mex_host.hpp"

#include <cstring>
#include <string>

#include <drivefit/host_error.hpp>
#include "host/mex_api.hpp"
#include <drivefit/mt19937.hpp>
#include "host/mt19937_runs.hpp"
#include "host/octave_rand_lookup.hpp"
#include "host/runtime.hpp"

#if defined(DRIVEFIT_OCTAVE)
#include "oct-rand.h"
#include "quit.h"
#include "uint32NDArray.h"
#endif

namespace drivefit {

namespace {

mxArray* mx(host_array* a) { return reinterpret_cast<mxArray*>(a); }
const mxArray* mx(const host_array* a) { return reinterpret_cast<const mxArray*>(a); }
host_array* host(mxArray* a) { return reinterpret_cast<host_array*>(a); }

// The interpreter's global stream during one call. In Octave the state is
// read once at the first draw, advanced here, and written back when the call
// ends: the same numbers as calling rand for each, at a fraction of the cost.
// Where the state cannot be read (the old generator after rand("seed"), or
// another host) every draw calls rand.
struct stream_session {
    bool open = false;
    bool local = false;
    mt19937_blocks mt{};
    int rand_is_builtin = -1;  // "rand" resolves to the interpreter's own: 1, not: 0, unasked: -1
};
stream_session session;

constexpr int state_words = mt19937_state::word_count;

// An interpreter array owned for the length of a scope: destroyed however it
// ends, an interpreter error unwinding through it included.
class owned_mx {
public:
    explicit owned_mx(mxArray* a = nullptr) : array_(a) {}
    ~owned_mx()
    {
        if (array_) mxDestroyArray(array_);
    }
    owned_mx(const owned_mx&) = delete;
    owned_mx& operator=(const owned_mx&) = delete;

    mxArray* get() const { return array_; }
    mxArray** slot() { return &array_; }
    mxArray* release()
    {
        mxArray* a = array_;
        array_ = nullptr;
        return a;
    }

private:
    mxArray* array_;
};

// The interpreter's own rand, even where a user's function shadows it: the
// uniforms come from the global stream, not from whatever "rand" resolves to.
// The argument arrays are the callee's: destroyed however the call ends.
mxArray* call_rand(int argument_count, host_array** arguments)
{
    const owned_arguments release(arguments, argument_count);
    mxArray* result = nullptr;
#if defined(DRIVEFIT_OCTAVE)
    const owned_mx name(mxCreateString("rand"));
    mxArray* args[2] = {name.get(), argument_count > 0 ? mx(arguments[0]) : nullptr};
    mexCallMATLAB(1, &result, argument_count + 1, args, "builtin");
#else
    mexCallMATLAB(1, &result, argument_count, reinterpret_cast<mxArray**>(arguments), "rand");
#endif
    return result;
}

// One uniform from rand by name. Whatever answers to the name (a user's
// builtin.m too) may return nothing or anything: only a real double scalar
// is taken, anything else is the type error naming "rand".
double rand_scalar(const call_context& ctx)
{
    const owned_mx r(call_rand(0, nullptr));
    check_double_array(ctx, {"rand"}, host(r.get()), {});
    return *mxGetPr(r.get());
}

#if defined(DRIVEFIT_OCTAVE)
// The stream is read and written through the interpreter's library rather
// than by calling rand("state"): the same state vector, a microsecond instead
// of the dozen that the two interpreter calls take.

// Loads rand("state"): 624 words and Octave's `left` counter, the next word
// being 625 - left. False when the vector is not a usable state.
bool read_interpreter_state(mt19937_state& s)
{
    const uint32NDArray v = octave::rand::state("uniform");
    if (v.numel() != state_words + 1) return false;
    const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(v.data());
    const std::uint32_t left = w[state_words];
    if (left < 1 || left > state_words) return false;
    std::memcpy(s.words, w, sizeof s.words);
    s.index = static_cast<int>(state_words + 1 - left);
    return true;
}

void write_interpreter_state(const mt19937_state& s)
{
    uint32NDArray v(dim_vector(state_words + 1, 1));
    auto* w = reinterpret_cast<std::uint32_t*>(v.fortran_vec());
    std::memcpy(w, s.words, sizeof s.words);
    // After any draw the next word is 1 ... 624, so left stays in 1 ... 624.
    w[state_words] = static_cast<std::uint32_t>(state_words + 1 - s.index);
    octave::rand::state(v, "uniform");
}

// One uniform as rand() gives it (the old generator too, after rand("seed")).
double interpreter_uniform(const call_context& ctx)
{
    if (octave::rand::distribution() == "uniform") return octave::rand::scalar();
    return rand_scalar(ctx);
}
#endif

// The first draw of a call decides whether the stream can be kept locally:
// one draw through rand must equal the local copy's first draw. A state that
// can only give zeros is refused before anything is drawn: the interpreter's
// rand, like our copy, would draw again forever.
double open_session(const call_context& ctx)
{
    session.open = true;
    session.local = false;
#if defined(DRIVEFIT_OCTAVE)
    mt19937_state s;
    if (read_interpreter_state(s)) {
        if (mt_is_dead(s)) raise_error(ctx, error_id::dead_stream);
        const double first = interpreter_uniform(ctx);
        if (mt_uniform(s) == first) {
            mt_blocks_start(session.mt, s);
            session.local = true;
        }
        return first;
    }
#endif
    return rand_scalar(ctx);
}

#if defined(DRIVEFIT_OCTAVE)
std::string text_of(const mxArray* a)
{
    char* s = mxArrayToString(a);
    std::string text = s ? s : "";
    mxFree(s);
    return text;
}

// Whether "rand" by name is the interpreter's built-in and not a user's
// function that shadows it. Asked once per call: while the built-in serves,
// no user code runs that could change the answer.
bool rand_resolves_to_builtin()
{
    if (session.rand_is_builtin < 0) session.rand_is_builtin = octave_lookup::rand_is_builtin() ? 1 : 0;
    return session.rand_is_builtin == 1;
}
#endif

std::string class_text(const mxArray* a)
{
    std::string s = mxGetClassName(a);
    if (mxIsSparse(a)) s = "sparse " + s;
    if (mxIsNumeric(a) && mxIsComplex(a)) s = "complex " + s;
    return s;
}

std::string dims_text(const mxArray* a)
{
    const mwSize n = mxGetNumberOfDimensions(a);
    const mwSize* d = mxGetDimensions(a);
    std::string s;
    for (mwSize i = 0; i < n; ++i) s += (i ? "x" : "") + std::to_string(d[i]);
    return s;
}

}  // namespace

namespace mex_host {

void begin_call() { session = stream_session{}; }

void end_call()
{
    const bool write = session.open && session.local;
    session.open = false;
#if defined(DRIVEFIT_OCTAVE)
    if (write) write_interpreter_state(session.mt.state);
#else
    (void)write;
#endif
}

}  // namespace mex_host

#if defined(DRIVEFIT_OCTAVE)
namespace {

// Ctrl-C is counted in Octave's interrupt state. Its signal flag alone may
// stand for another signal (a child process ending), and on Ctrl-C it is
// raised a moment before the count.
bool user_interrupted()
{
    return *static_cast<volatile sig_atomic_t*>(&octave_interrupt_state) > 0;
}

}  // namespace
#endif

bool interrupt_requested()
{
#if defined(DRIVEFIT_OCTAVE)
    return octave_signal_caught != 0 || user_interrupted();
#else
    return false;
#endif
}

const interrupt_request* caller_interrupt_request() { return nullptr; }
void set_caller_interrupt_request(const interrupt_request*) {}

void break_check(const call_context& ctx)
{
#if defined(DRIVEFIT_OCTAVE)
    // A region's thread must not reach the interpreter: it raises our own
    // error, and the opener raises the interpreter's after the join. Other
    // signals wait for the opener.
    if (in_parallel_region(ctx)) {
        if (user_interrupted()) raise_error(ctx, error_id::interrupted);
        return;
    }
    // Ends the call the way the interpreter ends its own work on Ctrl-C:
    // octave_quit() serves the pending signals and throws on Ctrl-C. A check
    // that came between the flag and the count took the flag and left the
    // count unserved: raise the flag again for it.
    if (user_interrupted()) octave_signal_caught = 1;
    octave_quit();
#else
    if (in_parallel_region(ctx)) raise_error(ctx, error_id::interrupted);
#endif
}

void host_uniforms(const call_context& ctx, double* out, int count)
{
    int i = 0;
    if (!session.open && count > 0) out[i++] = open_session(ctx);
    if (session.local) {
        mt_blocks_uniforms(session.mt, out + i, count - i);
        return;
    }
    for (; i < count; ++i) out[i] = rand_scalar(ctx);
}

mt19937_blocks* host_stream_table(const call_context&)
{
    return session.open && session.local ? &session.mt : nullptr;
}

bool draw_builtin_rand(const call_context& ctx, int count, double* out)
{
#if defined(DRIVEFIT_OCTAVE)
    if (session.open && !session.local) return false;
    if (!rand_resolves_to_builtin()) return false;
    host_uniforms(ctx, out, count);
    return true;
#else
    (void)ctx;
    (void)count;
    (void)out;
    return false;
#endif
}

host_array* create_double_scalar(double v) { return host(mxCreateDoubleScalar(v)); }

host_array* create_char_row(std::string_view text)
{
    const std::string s(text);
    return host(mxCreateString(s.c_str()));
}

void destroy_array(host_array* a)
{
    if (a) mxDestroyArray(mx(a));
}

const double* array_data(const host_array* a) { return mxGetPr(mx(a)); }

void call_host_function(const call_context& ctx, int result_count, host_array** results,
                        int argument_count, host_array** arguments, const char* name,
                        const error_site& site)
{
    const owned_arguments release(arguments, argument_count);  // the host releases them
    for (int i = 0; i < result_count; ++i) results[i] = nullptr;
    const std::string fn = name;
#if defined(DRIVEFIT_OCTAVE)
    // "rand" comes here only when it is not the built-in's to serve
    // (draw_builtin_rand): the interpreter runs whatever the name reaches.
    // Octave has no message objects: a message is a struct holding its
    // identifier, and "error" of it raises that identifier with the
    // catalogue's text. "error" of a plain text is the interpreter's own.
    if (fn == "message") {
        std::string id;
        if (argument_count > 0 && mxIsChar(mx(arguments[0]))) id = text_of(mx(arguments[0]));
        if (result_count > 0) {
            const char* field = "identifier";
            mxArray* message = mxCreateStructMatrix(1, 1, 1, &field);
            mxSetField(message, 0, field, mxCreateString(id.c_str()));
            results[0] = host(message);
        }
        return;
    }
    if (fn == "error" && argument_count > 0) {
        const mxArray* what = mx(arguments[0]);
        const mxArray* id = mxIsStruct(what) ? mxGetField(what, 0, "identifier") : nullptr;
        if (id && mxIsChar(id)) {
            const std::string identifier = text_of(id);
            raise_error_at(ctx, site, identifier.c_str());
        }
        if (mxIsChar(what)) {
            // Passed as the argument of "%s", the text is taken literally.
            const std::string text = text_of(what);
            const owned_mx error_name(mxCreateString("error"));
            const owned_mx format(mxCreateString("%s"));
            const owned_mx literal(mxCreateString(text.c_str()));
            mxArray* args[3] = {error_name.get(), format.get(), literal.get()};
            mexCallMATLAB(0, nullptr, 3, args, "builtin");
            // Only a user's builtin.m that shadows the interpreter's returns
            // here: then error by name, and if that returns too, our own.
            mexCallMATLAB(0, nullptr, 2, args + 1, "error");
            raise_error(ctx, "", {msg_text(text)});
        }
    }
#else
    (void)ctx;
    (void)site;
#endif
    mxArray* out[4] = {nullptr, nullptr, nullptr, nullptr};
    const int n = result_count < 4 ? result_count : 4;
    mexCallMATLAB(n, out, argument_count, reinterpret_cast<mxArray**>(arguments), name);
    for (int i = 0; i < n; ++i) results[i] = host(out[i]);
}

void check_double_array(const call_context& ctx, const input_id& id, const host_array* h,
                        std::initializer_list<std::int32_t> dims)
{
    const mxArray* a = mx(h);
    std::int32_t want[2] = {1, 1};
    int k = 0;
    for (std::int32_t d : dims) want[k++] = d;
    bool ok = a && mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a) &&
              mxGetNumberOfDimensions(a) == 2;
    if (ok) {
        const mwSize* d = mxGetDimensions(a);
        ok = d[0] == static_cast<mwSize>(want[0]) && d[1] == static_cast<mwSize>(want[1]);
    }
    if (ok) return;
    const std::string expected = "a real double array of size " + std::to_string(want[0]) + "x" +
                                 std::to_string(want[1]);
    const std::string got = a ? class_text(a) + " of size " + dims_text(a) : "nothing";
    raise_error(ctx, error_id::type_mismatch,
                {msg_text(id.name), msg_text(expected), msg_text(got), msg_text("result")});
}

}  // namespace drivefit
