#include <drivefit/mt19937.hpp>
#include "host/mt19937_runs.hpp"
#include "host/host.hpp"
#include "host/mt19937_wide.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_MT_SSE2 1
#endif

namespace drivefit {

namespace {
constexpr std::uint32_t n = mt19937_state::word_count;
constexpr std::uint32_t m = 397;
constexpr std::uint32_t matrix_a = 0x9908b0dfu;
constexpr std::uint32_t upper_mask = 0x80000000u;
constexpr std::uint32_t lower_mask = 0x7fffffffu;

std::uint32_t twist(std::uint32_t hi, std::uint32_t lo)
{
    const std::uint32_t y = (hi & upper_mask) | (lo & lower_mask);
    return (y >> 1) ^ (matrix_a & (0u - (y & 1u)));  // no branch on a random bit
}
}  // namespace

mt19937_state::mt19937_state(std::uint32_t seed) { mt_seed(*this, seed); }

void mt_seed_words(std::uint32_t* words, std::uint32_t seed)
{
    words[0] = seed;
    for (std::uint32_t i = 1; i < n; ++i)
        words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + i;
}

namespace {

#if defined(DRIVEFIT_MT_SSE2)
// Four words at a time, the same operations on each lane.
__m128i twist4(__m128i hi, __m128i lo)
{
    const __m128i y = _mm_or_si128(_mm_and_si128(hi, _mm_set1_epi32(static_cast<int>(upper_mask))),
                                   _mm_and_si128(lo, _mm_set1_epi32(static_cast<int>(lower_mask))));
    // All ones where the low bit of y is set.
    const __m128i odd = _mm_srai_epi32(_mm_slli_epi32(y, 31), 31);
    return _mm_xor_si128(_mm_srli_epi32(y, 1),
                         _mm_and_si128(odd, _mm_set1_epi32(static_cast<int>(matrix_a))));
}

__m128i temper4(__m128i y)
{
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(static_cast<int>(0x9d2c5680u))));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(0xefc60000u))));
    return _mm_xor_si128(y, _mm_srli_epi32(y, 18));
}

__m128i load4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store4(std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// words[k] for k in [first, last) from words[k + offset] (offset taken mod
// 2^32, so m - n reaches back). Four at a time where the vector unit serves:
// the four read no word that one of them writes before reading it.
void regenerate_range(std::uint32_t* words, std::uint32_t first, std::uint32_t last,
                      std::uint32_t offset, mt_steps steps)
{
    std::uint32_t k = first;
    if (steps == mt_steps::wide) k = mt_regenerate_run_avx2(words, k, last, offset);
#if defined(DRIVEFIT_MT_SSE2)
    for (; k + 4 <= last; k += 4)
        store4(words + k, _mm_xor_si128(load4(words + (k + offset)),
                                        twist4(load4(words + k), load4(words + k + 1))));
#endif
    for (; k < last; ++k) words[k] = words[k + offset] ^ twist(words[k], words[k + 1]);
}

}  // namespace

mt_steps mt_steps_in_use()
{
    static const mt_steps steps = mt_avx2_built && processor_has_avx2() ? mt_steps::wide : mt_steps::baseline;
    return steps;
}

void mt_regenerate_words_with(std::uint32_t* words, mt_steps steps)
{
    regenerate_range(words, 0, n - m, m, steps);
    regenerate_range(words, n - m, n - 1, m - n, steps);
    words[n - 1] = words[m - 1] ^ twist(words[n - 1], words[0]);
}

void mt_regenerate_words(std::uint32_t* words) { mt_regenerate_words_with(words, mt_steps_in_use()); }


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
    return mt_uniform_of([&s] { return mt_next(s); }, s);
}

namespace {

#if defined(DRIVEFIT_MT_SSE2)
// The uniforms of four pairs from the eight words at w: the even words give
// the high parts, the odd words the low parts, each as mt_uniform_of_bits.
void uniforms_of_four_pairs(const std::uint32_t* w, double* out)
{
    const __m128 first = _mm_castsi128_ps(temper4(load4(w)));
    const __m128 second = _mm_castsi128_ps(temper4(load4(w + 4)));
    const __m128i high = _mm_srli_epi32(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))), 5);
    const __m128i low = _mm_srli_epi32(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))), 6);
    const __m128d high_word_scale = _mm_set1_pd(67108864.0);
    const __m128d resolution = _mm_set1_pd(1.0 / 9007199254740992.0);
    for (int half = 0; half < 2; ++half) {
        // Both parts are below 2^31: exact as signed integers.
        const __m128d a = _mm_cvtepi32_pd(half == 0 ? high : _mm_srli_si128(high, 8));
        const __m128d b = _mm_cvtepi32_pd(half == 0 ? low : _mm_srli_si128(low, 8));
        _mm_storeu_pd(out + 2 * half, _mm_mul_pd(_mm_add_pd(_mm_mul_pd(a, high_word_scale), b), resolution));
    }
}
#endif

}  // namespace

void mt_blocks_start(mt19937_blocks& b, const mt19937_state& s)
{
    b.state = s;
    b.parity = mt19937_blocks::no_table;
}

void mt_blocks_tabulate(mt19937_blocks& b) { mt_blocks_tabulate_with(b, mt_steps_in_use()); }

void mt_blocks_tabulate_with(mt19937_blocks& b, mt_steps steps)
{
    const std::uint32_t parity = b.state.index & 1u;
    std::uint32_t j = b.state.index >> 1;
    const std::uint32_t end = (n - parity) / 2;  // the pairs that end inside the words
    const std::uint32_t* w = b.state.words + parity;
    if (steps == mt_steps::wide) j = mt_uniforms_of_pairs_avx2(w, j, end, b.uniforms);
#if defined(DRIVEFIT_MT_SSE2)
    for (; j + 4 <= end; j += 4) uniforms_of_four_pairs(w + 2 * j, b.uniforms + j);
#endif
    for (; j < end; ++j)
        b.uniforms[j] = mt_uniform_of_bits(mt_temper(w[2 * j]) >> 5, mt_temper(w[2 * j + 1]) >> 6);
    b.parity = parity;
}

void mt_blocks_uniforms_one_by_one(mt19937_blocks& b, double* out, int count)
{
    int i = 0;
    while (i < count) {
        if (b.parity != (b.state.index & 1u)) mt_blocks_tabulate(b);
        std::uint32_t next = b.state.index;
        for (; i < count && next + 2 <= n; ++i, next += 2) {
            const double u = b.uniforms[next >> 1];
            if (u == 0.0) break;
            out[i] = u;
        }
        b.state.index = next;
        // A pair split by a regeneration, or one that gives zero.
        if (i < count) out[i++] = mt_blocks_uniform(b);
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
