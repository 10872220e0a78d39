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

// True when the bits that regeneration reads (the top bit of word 0 and words
// 1 ... 623) are all zero: from its next regeneration on such a stream gives
// only zeros, so a uniform drawn from it would be drawn again forever.
bool mt_is_dead(const mt19937_state& s);

}  // namespace drivefit
