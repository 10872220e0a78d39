// The uniforms of an MT19937 stream in runs, for the hot paths: the rule of
// mt_uniform written once over where the tempered words come from, and the
// mex host's copy of the interpreter's stream with its words tempered a
// block at a time. Every run gives the uniforms of mt_uniform, one by one.
#pragma once

#include <cstdint>

#include <drivefit/mt19937.hpp>

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_RUNS_SSE2 1
#endif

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

// The same stream with its uniforms made a block at a time: once per block
// of 624 words, the uniforms of all its pairs are made in one pass (four at
// a time on SSE2), and the draws only read them. Same outputs as mt_next on
// `state`, which stays the generator's state as the interpreter keeps it.
//
// A call draws whole pairs, so the pairs start at words of one parity: that
// of the index when the table was made. The pair that a regeneration splits
// (parity 1: words 623 and 0) is not in the table; it and a pair that gives
// zero go through the full rule.
struct mt19937_blocks {
    static constexpr std::uint32_t pair_count = mt19937_state::word_count / 2;
    static constexpr std::uint32_t no_table = 2;

    mt19937_state state;
    // uniforms[j]: the uniform of words (2j + parity, 2j + 1 + parity), for
    // the pairs from state.index on that the words hold.
    double uniforms[pair_count];
    std::uint32_t parity = no_table;
};

// Takes over s; the table is made at the first draw.
void mt_blocks_start(mt19937_blocks& b, const mt19937_state& s);
// Makes the table of the pairs from state.index on.
void mt_blocks_tabulate(mt19937_blocks& b);

inline std::uint32_t mt_blocks_next(mt19937_blocks& b)
{
    if (b.state.index >= mt19937_state::word_count) {
        mt_regenerate_words(b.state.words);
        b.state.index = 0;
        b.parity = mt19937_blocks::no_table;
    }
    return mt_temper(b.state.words[b.state.index++]);
}

inline double mt_blocks_uniform(mt19937_blocks& b)
{
    return mt_uniform_of([&b] { return mt_blocks_next(b); }, b.state);
}

// Copies count doubles; false when one of them is zero.
inline bool copy_unless_zero(const double* from, double* to, int count)
{
    int i = 0;
#if defined(DRIVEFIT_RUNS_SSE2)
    __m128d zeros = _mm_setzero_pd();
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= count; i += 2) {
        const __m128d v = _mm_loadu_pd(from + i);
        _mm_storeu_pd(to + i, v);
        zeros = _mm_or_pd(zeros, _mm_cmpeq_pd(v, zero));
    }
    bool any_zero = _mm_movemask_pd(zeros) != 0;
#else
    bool any_zero = false;
#endif
    for (; i < count; ++i) {
        to[i] = from[i];
        any_zero |= from[i] == 0.0;
    }
    return !any_zero;
}

// count uniforms into out, one by one through the table and the full rule.
void mt_blocks_uniforms_one_by_one(mt19937_blocks& b, double* out, int count);

// count uniforms into out straight from the table when it holds them all
// and none is zero; false (and nothing drawn) when not.
inline bool mt_blocks_table_run(mt19937_blocks& b, double* out, int count)
{
    const std::uint32_t first = b.state.index;
    const std::uint32_t last = first + 2u * static_cast<std::uint32_t>(count);
    if (b.parity == (first & 1u) && last <= mt19937_state::word_count &&
        copy_unless_zero(b.uniforms + (first >> 1), out, count)) {
        b.state.index = last;
        return true;
    }
    return false;
}

// count uniforms into out: from the table when it serves, else one by one.
inline void mt_blocks_uniforms(mt19937_blocks& b, double* out, int count)
{
    if (!mt_blocks_table_run(b, out, count)) mt_blocks_uniforms_one_by_one(b, out, count);
}

}  // namespace drivefit
