// The uniforms of an MT19937 stream in runs, for the hot paths: the rule of
// mt_uniform written once over where the tempered words come from, and the
// mex host's copy of the interpreter's stream with its words tempered a
// block at a time. Every run gives the uniforms of mt_uniform, one by one.
#pragma once

#include <cstdint>

#include <drivefit/mt19937.hpp>

namespace drivefit {

// The uniform of the top 27 bits a and 26 bits b of a pair of outputs.
inline double mt_uniform_of_bits(std::uint32_t a, std::uint32_t b)
{
    constexpr double high_word_scale = 67108864.0;          // 2^26: a above the 26 bits of b
    constexpr double resolution = 1.0 / 9007199254740992.0;  // 2^-53
    return (static_cast<double>(a) * high_word_scale + static_cast<double>(b)) * resolution;
}

// mt_uniform from the outputs that next() returns in turn, s being the state
// they come from.
template <class Next>
inline double mt_uniform_of(Next&& next, const mt19937_state& s)
{
    for (;;) {
        const std::uint32_t a = next() >> 5;
        const std::uint32_t b = next() >> 6;
        const double r = mt_uniform_of_bits(a, b);
        if (r != 0.0 || !mt_is_valid(s)) return r;
    }
}

// The uniforms of the pairs of outputs tempered(next), tempered(next + 1),
// ... while the words before the next regeneration hold a pair and no pair
// gives zero: out[0 ... k-1], next moved on by 2k; returns k. What is left
// goes one by one through the full rule.
template <class Tempered>
inline int mt_uniform_run(Tempered&& tempered, std::uint32_t& next, double* out, int count)
{
    int i = 0;
    for (; i < count && next + 2 <= mt19937_state::word_count; ++i, next += 2) {
        const std::uint32_t a = tempered(next) >> 5;
        const std::uint32_t b = tempered(next + 1) >> 6;
        if ((a | b) == 0) break;
        out[i] = mt_uniform_of_bits(a, b);
    }
    return i;
}

// The same stream with its words tempered a block at a time: a block of 624
// is tempered in one pass when it is made (four words at a time on SSE2),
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
    return mt_uniform_of([&b] { return mt_blocks_next(b); }, b.state);
}

// count uniforms into out: those whose pairs the block still holds straight
// from it, the rest (and a pair that gives zero) one by one as above.
inline void mt_blocks_uniforms(mt19937_blocks& b, double* out, int count)
{
    int i = mt_uniform_run([&b](std::uint32_t w) { return b.tempered[w]; }, b.state.index, out,
                           count);
    for (; i < count; ++i) out[i] = mt_blocks_uniform(b);
}

}  // namespace drivefit
