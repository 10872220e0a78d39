// Where a search draws its uniforms: the host's stream of the running call
// (the interpreter's, or the stream a C++ caller handed in), or a stream the
// search owns, such as one thread's stream of level_search_polish.
#pragma once

#include <memory>

#include "host/host.hpp"
#include "host/mt19937_runs.hpp"
#include <drivefit/mt19937.hpp>

namespace drivefit {

class uniform_source {
public:
    using routine = void (*)(const call_context& ctx, void* data, double* out, int count);

    // The host's stream of the call.
    uniform_source();
    // A stream of the search's own, advanced by every draw.
    explicit uniform_source(mt19937_state& own);
    // A stream of the search's own taken over a block at a time (its state
    // is own.state).
    explicit uniform_source(mt19937_blocks& own);
    // Any other source: routine(ctx, data, out, count) fills out.
    uniform_source(routine r, void* data) : routine_(r), data_(data) {}

    // count uniforms in (0, 1) into out. Where the stream is kept as a table
    // that holds them, they are copied from it here, inline; else the
    // source's routine draws them.
    void draw(const call_context& ctx, double* out, int count) const
    {
        mt19937_blocks* table = own_table_ ? own_table_ : host_stream_ ? host_stream_table(ctx) : nullptr;
        if (table && mt_blocks_table_run(*table, out, count)) return;
        routine_(ctx, data_, out, count);
    }

private:
    routine routine_;
    void* data_;
    mt19937_blocks* own_table_ = nullptr;  // a stream of the search's own, taken over
    bool host_stream_ = false;
};

// The same from a stream taken over a block at a time (mt19937_runs.hpp),
// with the same error.
void own_blocks_uniforms(const call_context& ctx, mt19937_blocks& blocks, double* out, int count);

// A stream taken over for a stretch of draws (a whole call, the search of
// one of a team's threads): while taken its uniforms come a block at a time
// from blocks(), and when the stretch ends, however it ends, the stream is
// handed back advanced as far. Nothing else may use the stream meanwhile.
// Without memory for the blocks usable() is false and the stream is drawn
// from directly.
class taken_stream {
public:
    explicit taken_stream(mt19937_state& stream);
    ~taken_stream();
    taken_stream(const taken_stream&) = delete;
    taken_stream& operator=(const taken_stream&) = delete;

    bool usable() const { return blocks_ != nullptr; }
    mt19937_blocks& blocks() { return *blocks_; }
    // The source to draw from: the blocks, or the stream itself.
    uniform_source source();

private:
    mt19937_state& stream_;
    std::unique_ptr<mt19937_blocks> blocks_;  // null where memory was short
};

// One uniform from a stream the caller owns. A stream that can no longer
// give one (all words zero) raises "Coder:MATLAB:rand_invalidTwisterState".
double own_stream_uniform(const call_context& ctx, mt19937_state& stream);
// count of them into out, the same as count calls.
void own_stream_uniforms(const call_context& ctx, mt19937_state& stream, double* out, int count);

}  // namespace drivefit
