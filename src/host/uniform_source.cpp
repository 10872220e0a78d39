#include "host/uniform_source.hpp"
#include "host/mt19937_runs.hpp"

#include <new>

namespace drivefit {

namespace {

// Where the invalid-stream error is reported: the stream's uniform routine.
constexpr error_site invalid_state_site{1, 1, "genrandu", nullptr};  // in the host's generator

void host_draws(const call_context& ctx, void*, double* out, int count)
{
    host_uniforms(ctx, out, count);
}

void own_stream_draws(const call_context& ctx, void* stream, double* out, int count)
{
    own_stream_uniforms(ctx, *static_cast<mt19937_state*>(stream), out, count);
}

void own_blocks_draws(const call_context& ctx, void* blocks, double* out, int count)
{
    own_blocks_uniforms(ctx, *static_cast<mt19937_blocks*>(blocks), out, count);
}

}  // namespace

uniform_source::uniform_source() : routine_(host_draws), data_(nullptr), host_stream_(true) {}

uniform_source::uniform_source(mt19937_blocks& own)
    : routine_(own_blocks_draws), data_(&own), own_table_(&own)
{
}

uniform_source::uniform_source(mt19937_state& own) : routine_(own_stream_draws), data_(&own) {}

void own_stream_uniforms(const call_context& ctx, mt19937_state& stream, double* out, int count)
{
    // The draws that cannot fail run inline; a pair that gives zero, and the
    // error of a dead stream, go through the full rule.
    int i = mt_uniform_run([&stream](std::uint32_t w) { return mt_temper(stream.words[w]); },
                           stream.index, out, count);
    for (; i < count; ++i) out[i] = own_stream_uniform(ctx, stream);
}

void own_blocks_uniforms(const call_context& ctx, mt19937_blocks& blocks, double* out, int count)
{
    if (mt_blocks_table_run(blocks, out, count)) return;
    // One at a time, so that a stream that can give no more stops at the
    // draw that found it so, as the stream itself would.
    for (int i = 0; i < count; ++i) {
        mt_blocks_uniforms_one_by_one(blocks, out + i, 1);
        if (out[i] == 0.0) raise_error_at(ctx, invalid_state_site, "Coder:MATLAB:rand_invalidTwisterState");
    }
}

taken_stream::taken_stream(mt19937_state& stream)
    : stream_(stream), blocks_(new (std::nothrow) mt19937_blocks)
{
    if (blocks_) mt_blocks_start(*blocks_, stream);
}

taken_stream::~taken_stream()
{
    if (blocks_) stream_ = blocks_->state;
}

uniform_source taken_stream::source()
{
    return blocks_ ? uniform_source(*blocks_) : uniform_source(stream_);
}

double own_stream_uniform(const call_context& ctx, mt19937_state& stream)
{
    const double r = mt_uniform(stream);
    if (r == 0.0) raise_error_at(ctx, invalid_state_site, "Coder:MATLAB:rand_invalidTwisterState");
    return r;
}

}  // namespace drivefit
