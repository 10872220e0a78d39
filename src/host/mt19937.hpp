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

// True when the bits that regeneration reads (the top bit of word 0 and words
// 1 ... 623) are all zero: from its next regeneration on such a stream gives
// only zeros, so a uniform drawn from it would be drawn again forever.
bool mt_is_dead(const mt19937_state& s);

}  // namespace drivefit
