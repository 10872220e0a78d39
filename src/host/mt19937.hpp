// The MT19937 generator behind the standalone global stream and the mex
// host's local copy of the interpreter's stream.
#pragma once

#include <cstdint>

namespace drivefit {

struct mt19937_state {
    static constexpr int word_count = 624;
    std::uint32_t words[word_count];
    int index;  // next word to use; word_count: regenerate first
};

// The generator's three steps over a bare vector of 624 words, for streams
// that keep their own count of used words.
void mt_seed_words(std::uint32_t* words, std::uint32_t seed);  // init_genrand
void mt_regenerate_words(std::uint32_t* words);
std::uint32_t mt_temper(std::uint32_t y);

// The reference seeding init_genrand(seed).
void mt_seed(mt19937_state& s, std::uint32_t seed);

// The next 32-bit output.
std::uint32_t mt_next(mt19937_state& s);

// A double in (0, 1) with 53-bit resolution: (a · 2^26 + b) / 2^53 from the
// top 27 and 26 bits of two outputs; a pair giving 0 is drawn again.
double mt_uniform(mt19937_state& s);

// The uniform of a pair of outputs whose top bits a and b are not both 0.
inline double mt_uniform_of_bits(std::uint32_t a, std::uint32_t b)
{
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) *
           (1.0 / 9007199254740992.0);
}

// That uniform from the outputs that next() returns in turn.
template <class Next>
inline double mt_uniform_of(Next&& next)
{
    for (;;) {
        const std::uint32_t a = next() >> 5;
        const std::uint32_t b = next() >> 6;
        if (a != 0 || b != 0) return mt_uniform_of_bits(a, b);
    }
}

// The same stream with its words tempered a block at a time: a block of 624
// is tempered in one pass when it is made (a loop the compiler vectorises),
// and the draws only read it. Same outputs as mt_next on `state`, which
// stays the generator's state as the interpreter keeps it.
struct mt19937_blocks {
    mt19937_state state;
    // mt_temper(state.words[i]) for every i >= state.index.
    std::uint32_t tempered[mt19937_state::word_count];
};

// Takes over s and tempers its words not yet used.
void mt_blocks_start(mt19937_blocks& b, const mt19937_state& s);
// Makes and tempers the next block of words.
void mt_blocks_refill(mt19937_blocks& b);

inline std::uint32_t mt_blocks_next(mt19937_blocks& b)
{
    if (b.state.index >= mt19937_state::word_count) mt_blocks_refill(b);
    return b.tempered[b.state.index++];
}

inline double mt_blocks_uniform(mt19937_blocks& b)
{
    return mt_uniform_of([&b] { return mt_blocks_next(b); });
}

// count uniforms into out: those whose pairs the block still holds straight
// from it, the rest (and a pair that gives zero) one by one as above.
inline void mt_blocks_uniforms(mt19937_blocks& b, double* out, int count)
{
    int i = 0;
    int next = b.state.index;
    for (; i < count && next + 2 <= mt19937_state::word_count; ++i, next += 2) {
        const std::uint32_t hi = b.tempered[next] >> 5;
        const std::uint32_t lo = b.tempered[next + 1] >> 6;
        if ((hi | lo) == 0) break;
        out[i] = mt_uniform_of_bits(hi, lo);
    }
    b.state.index = next;
    for (; i < count; ++i) out[i] = mt_blocks_uniform(b);
}

}  // namespace drivefit
