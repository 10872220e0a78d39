// Per-thread Mersenne Twister streams.
//
// Inside a parallel loop every logical thread (see logical_team.hpp) draws
// its uniforms from a stream of its own, so that no two threads ever share
// generator state and a logical thread draws the same numbers whichever
// operating-system thread carries it; outside any region uniforms come from
// the host's stream. The streams are seeded once per load (logical thread t
// with seed t + 1) and continue from call to call until the library is
// unloaded.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/host.hpp"

namespace drivefit {

// Every constant of the thread streams, in one place.
struct thread_stream_constants {
    std::uint32_t default_seed = 5489;        // init_genrand's own default
    std::int64_t largest_seed = 2147483647;   // thread seeds saturate into 0 ... 2^31 - 1
    double high_word_scale = 67108864.0;      // 2^26: the top 27 bits above the low 26
    double resolution = 1.1102230246251565e-16;  // 2^-53
};

inline constexpr thread_stream_constants stream_constants{};

// An MT19937 state with its count of used words: 625 words in all.
struct twister_state {
    static constexpr std::uint32_t word_count = 624;
    std::uint32_t mt[word_count];
    // Words used since the last regeneration: 1 ... 624 in a valid state,
    // 624 meaning that the next draw regenerates.
    std::uint32_t mti;
};
static_assert(sizeof(twister_state) == 625 * sizeof(std::uint32_t));

// One operating-system thread's stream record, in thread-private storage
// that is all zero when the thread starts. Logical thread 0, which the
// opener carries, draws from the opener's state_in_use; every other logical
// thread from its team stream.
struct thread_stream {
    twister_state* state_in_use;  // what the thread's draws advance; null until seeded
    twister_state own_state;
};
// Thread-private storage with a destructor would keep the library from ever
// being unloaded.
static_assert(std::is_trivially_destructible_v<thread_stream>);

// The process-wide stream that the opening thread draws from inside the
// driver's loop; all zero until seed_thread_streams.
extern twister_state master_state;

// The calling thread's record.
thread_stream& current_thread_stream();

// The stream of logical thread t (1 ... max_size - 1) of a loop's team:
// process-wide, all zero until its first draw seeds it with t + 1.
twister_state& team_stream(int logical_thread);

// The reference seeding: mt[0] = seed, mt[i] from mt[i - 1], mti = 624.
void init_genrand(twister_state& state, std::uint32_t seed);

// The next tempered 32-bit word, regenerating the 624 words when all are used.
std::uint32_t next32(twister_state& state);

// A multiple of 2^-53 in (0, 1) from two words (genrand_res53). A zero is
// drawn again while the state is valid; from an invalid state it raises
// "Coder:MATLAB:rand_invalidTwisterState".
double genrandu(const call_context& ctx, twister_state& state);

// True when 1 <= mti <= 624 and at least one of the 624 words is not zero.
bool is_valid_state(const twister_state& state);

// Seeds the streams: master_state with 1, the team streams to be seeded with
// t + 1 at their first draw, the opener's own stream with 5489. Once per
// load, on the calling thread outside any region; it starts no thread.
void seed_thread_streams(const call_context& ctx);

// Points the calling thread's draws at master_state (true) or at its own
// stream (false).
void use_master_state(bool flag);

// For the length of a scope the opening thread draws from master_state, as
// the driver's loop needs; nothing changes when already inside a region.
class master_state_scope {
public:
    master_state_scope();
    ~master_state_scope();
    master_state_scope(const master_state_scope&) = delete;
    master_state_scope& operator=(const master_state_scope&) = delete;

private:
    bool switched_;
};

// n uniforms in (0, 1): the host's stream outside a parallel region, the
// running logical thread's stream inside one.
void draw_uniforms(const call_context& ctx, double* out, int n);

}  // namespace drivefit
