#include "refine/thread_streams.hpp"

#include "host/mt19937.hpp"
#include "refine/logical_team.hpp"
#include "refine/parallel_loop.hpp"

namespace drivefit {

twister_state master_state{};

namespace {

constexpr const char* fn = "genrandu";
constexpr const char* path = "src/refine/thread_streams.cpp";
constexpr error_site invalid_state_site{1, 1, fn, path};

// Zero-initialised, trivially destructible: see thread_stream.
thread_local thread_stream this_thread{};

std::uint32_t saturated_seed(std::int64_t seed)
{
    if (seed < 0) return 0;
    if (seed > stream_constants.largest_seed)
        return static_cast<std::uint32_t>(stream_constants.largest_seed);
    return static_cast<std::uint32_t>(seed);
}

// The streams of logical threads 1 ... max_size - 1 (entry 0 is unused:
// logical thread 0 is the opener's). Zero-initialised, trivially destructible.
twister_state team_streams[team_constants.max_size]{};

// Where the running logical thread draws from: logical thread 0 is carried
// by the opener and draws from its state in use (master_state in the
// driver's loop), any other from its team stream.
twister_state& stream_in_use()
{
    const int t = thread_number();
    if (t > 0) return team_stream(t);
    thread_stream& s = this_thread;
    if (!s.state_in_use) {
        init_genrand(s.own_state, saturated_seed(1));
        s.state_in_use = &s.own_state;
    }
    return *s.state_in_use;
}

}  // namespace

thread_stream& current_thread_stream() { return this_thread; }

twister_state& team_stream(int logical_thread)
{
    twister_state& s = team_streams[logical_thread];
    // A seeded state counts 1 ... 624 used words, never 0.
    if (s.mti == 0) init_genrand(s, saturated_seed(std::int64_t{logical_thread} + 1));
    return s;
}

void init_genrand(twister_state& state, std::uint32_t seed)
{
    mt_seed_words(state.mt, seed);
    state.mti = twister_state::word_count;
}

std::uint32_t next32(twister_state& state)
{
    // Any count of 624 or more regenerates, the out-of-range ones included:
    // a corrupt count never indexes outside the words.
    if (state.mti >= twister_state::word_count) {
        mt_regenerate_words(state.mt);
        state.mti = 0;
    }
    return mt_temper(state.mt[state.mti++]);
}

bool is_valid_state(const twister_state& state)
{
    if (state.mti < 1 || state.mti > twister_state::word_count) return false;
    for (std::uint32_t w : state.mt)
        if (w != 0) return true;
    return false;
}

double genrandu(const call_context& ctx, twister_state& state)
{
    constexpr thread_stream_constants k = stream_constants;
    for (;;) {
        const std::uint32_t a = next32(state) >> 5;
        const std::uint32_t b = next32(state) >> 6;
        const double r =
            (static_cast<double>(a) * k.high_word_scale + static_cast<double>(b)) * k.resolution;
        if (r != 0.0) return r;
        // A seeded state only repeats the draw; an all-zero one would forever.
        if (!is_valid_state(state))
            raise_error_at(ctx, invalid_state_site, "Coder:MATLAB:rand_invalidTwisterState");
    }
}

void seed_thread_streams(const call_context&)
{
    init_genrand(master_state, saturated_seed(1));
    for (twister_state& t : team_streams) t = twister_state{};
    init_genrand(this_thread.own_state, stream_constants.default_seed);
    this_thread.state_in_use = &this_thread.own_state;
}

void use_master_state(bool flag)
{
    this_thread.state_in_use = flag ? &master_state : &this_thread.own_state;
}

master_state_scope::master_state_scope() : switched_(!inside_parallel())
{
    if (switched_) use_master_state(true);
}

master_state_scope::~master_state_scope()
{
    if (switched_) use_master_state(false);
}

void draw_uniforms(const call_context& ctx, double* out, int n)
{
    if (!in_parallel_region(ctx)) {
        host_uniforms(ctx, out, n);
        return;
    }
    twister_state& state = stream_in_use();
    for (int i = 0; i < n; ++i) out[i] = genrandu(ctx, state);
}

}  // namespace drivefit
