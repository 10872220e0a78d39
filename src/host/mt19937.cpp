#include <drivefit/mt19937.hpp>

namespace drivefit {

namespace {
constexpr std::uint32_t n = mt19937_state::word_count;
constexpr std::uint32_t m = 397;
constexpr std::uint32_t matrix_a = 0x9908b0dfu;
constexpr std::uint32_t upper_mask = 0x80000000u;
constexpr std::uint32_t lower_mask = 0x7fffffffu;
constexpr double high_word_scale = 67108864.0;          // 2^26: the top 27 bits above the low 26
constexpr double resolution = 1.0 / 9007199254740992.0;  // 2^-53

std::uint32_t twist(std::uint32_t hi, std::uint32_t lo)
{
    const std::uint32_t y = (hi & upper_mask) | (lo & lower_mask);
    return (y >> 1) ^ ((y & 1u) ? matrix_a : 0u);
}
}  // namespace

mt19937_state::mt19937_state(std::uint32_t seed) { mt_seed(*this, seed); }

void mt_seed_words(std::uint32_t* words, std::uint32_t seed)
{
    words[0] = seed;
    for (std::uint32_t i = 1; i < n; ++i)
        words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + i;
}

void mt_regenerate_words(std::uint32_t* words)
{
    std::uint32_t k = 0;
    for (; k < n - m; ++k) words[k] = words[k + m] ^ twist(words[k], words[k + 1]);
    for (; k < n - 1; ++k) words[k] = words[k + m - n] ^ twist(words[k], words[k + 1]);
    words[n - 1] = words[m - 1] ^ twist(words[n - 1], words[0]);
}

std::uint32_t mt_temper(std::uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

void mt_seed(mt19937_state& s, std::uint32_t seed)
{
    mt_seed_words(s.words, seed);
    s.index = n;
}

std::uint32_t mt_next(mt19937_state& s)
{
    if (s.index >= n) {
        mt_regenerate_words(s.words);
        s.index = 0;
    }
    return mt_temper(s.words[s.index++]);
}

bool mt_is_valid(const mt19937_state& s)
{
    if (s.index < 1 || s.index > n) return false;
    for (std::uint32_t w : s.words)
        if (w != 0) return true;
    return false;
}

double mt_uniform(mt19937_state& s)
{
    for (;;) {
        const std::uint32_t a = mt_next(s) >> 5;
        const std::uint32_t b = mt_next(s) >> 6;
        const double r = (static_cast<double>(a) * high_word_scale + static_cast<double>(b)) * resolution;
        if (r != 0.0 || !mt_is_valid(s)) return r;
    }
}

bool mt_is_dead(const mt19937_state& s)
{
    if (s.words[0] & 0x80000000u) return false;
    for (std::uint32_t i = 1; i < mt19937_state::word_count; ++i)
        if (s.words[i] != 0) return false;
    return true;
}

}  // namespace drivefit
