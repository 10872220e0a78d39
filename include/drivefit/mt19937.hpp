// The MT19937 generator: the stream of the standalone host and of a C++
// caller, the mex host's local copy of the interpreter's stream, and the
// thread streams of level_search_polish. One state type and one uniform
// routine serve them all.
#pragma once

#include <cstdint>

namespace drivefit {

// An MT19937 state as the interpreter keeps it: 624 words and the number of
// words used since the last regeneration (1 ... 624 once drawn from; 624
// after seeding, meaning that the next draw regenerates). Seedable with the
// reference init_genrand, copyable, 625 words in all.
struct mt19937_state {
    static constexpr std::uint32_t word_count = 624;
    std::uint32_t words[word_count];
    std::uint32_t index;

    mt19937_state() = default;
    explicit mt19937_state(std::uint32_t seed);
};
static_assert(sizeof(mt19937_state) == 625 * sizeof(std::uint32_t));

// The generator's three steps over a bare vector of 624 words.
void mt_seed_words(std::uint32_t* words, std::uint32_t seed);  // init_genrand
void mt_regenerate_words(std::uint32_t* words);
inline std::uint32_t mt_temper(std::uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// The reference seeding init_genrand(seed).
void mt_seed(mt19937_state& s, std::uint32_t seed);

// The next tempered 32-bit output. Any count of 624 or more regenerates
// first, so a corrupt count never reads outside the words.
std::uint32_t mt_next(mt19937_state& s);

// True when 1 <= index <= 624 and at least one word is not zero.
bool mt_is_valid(const mt19937_state& s);

// A double in (0, 1) with 53-bit resolution: (a · 2^26 + b) · 2^-53 from the
// top 27 and 26 bits of two outputs; a pair giving 0 is drawn again while the
// state is valid. From an invalid state whose pair gave 0 (all words zero
// never leave zero) it returns 0: callers that can raise report it.
double mt_uniform(mt19937_state& s);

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

// True when the bits that regeneration reads (the top bit of word 0 and words
// 1 ... 623) are all zero: from its next regeneration on such a stream gives
// only zeros, so a uniform drawn from it would be drawn again forever.
bool mt_is_dead(const mt19937_state& s);

}  // namespace drivefit
