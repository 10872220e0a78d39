// The standalone host: what a C++ caller, a unit test or a benchmark uses in
// place of the interpreter. Errors arrive as drivefit::host_error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.hpp"
#include <drivefit/host_error.hpp>
#include <drivefit/mt19937.hpp>
#include "host/runtime.hpp"
#include "host/uniform_source.hpp"

namespace drivefit::standalone {

// The host state of one call: a fresh runtime state and its root context.
// The call's uniforms come from the stream it is given, else from the
// default stream below; calls on different threads with streams of their
// own share nothing.
//
// Defined beside the host's operations: a program that opens a call links
// them all, wherever its linker meets the layers that call into them.
// How a call uses the stream it is given: read and advanced at every draw,
// or, for a call that has it to itself from start to end (a search of the
// C++ interface), taken over when the call opens and handed back advanced
// when it ends, however it ends; the uniforms then come a block at a time.
// The same uniforms either way.
enum class stream_use { every_draw, whole_call };

class call_scope {
public:
    call_scope();
    explicit call_scope(mt19937_state& stream, stream_use use = stream_use::every_draw);
    ~call_scope();
    call_scope(const call_scope&) = delete;
    call_scope& operator=(const call_scope&) = delete;
    const call_context& context() const { return context_; }
    runtime_state& state() { return state_; }

private:
    runtime_state state_{};
    call_context context_{nullptr, &state_, nullptr};
    std::unique_ptr<taken_stream> taken_;  // whole_call: the stream while the call runs
};

// The default stream of calls made without one (init_genrand(5489) until
// changed): for tests and tools that run one call at a time.
mt19937_state get_stream_state();
void set_stream_state(const mt19937_state& s);
void seed_stream(std::uint32_t seed);

// Interruption, as if the user pressed Ctrl-C: every running search stops
// at its next look until the request is withdrawn with false.
void set_interrupt_requested(bool on);

// A stand-in for a host function called by name (e.g. a user's "rand").
// Results are made with the array helpers below; an empty function removes
// the stand-in.
using host_function = std::function<void(int result_count, host_array** results,
                                         int argument_count, host_array** arguments)>;
void set_host_function(const std::string& name, host_function fn);

// Arrays for stand-ins and tests.
host_array* create_double_array(std::vector<std::int32_t> dims, std::vector<double> values);
host_array* create_complex_array(std::vector<std::int32_t> dims);

// The number of host arrays alive now (tests check that none leak).
long live_array_count();

}  // namespace drivefit::standalone
