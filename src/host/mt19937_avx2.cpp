// The AVX2 block steps (mt19937_wide.hpp): the SSE2 steps of mt19937.cpp
// on eight lanes, the same operations on each.
#include "host/mt19937_wide.hpp"

#if defined(__AVX2__)
#include <immintrin.h>

namespace drivefit {

namespace {

__m256i load8(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void store8(std::uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
__m256i splat(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }

// Takes the top bit from hi and the low 31 bits from lo, so the caller passes the words at k and
// at k + 1.
__m256i twist8(__m256i hi, __m256i lo)
{
    const __m256i y = _mm256_or_si256(_mm256_and_si256(hi, splat(0x80000000u)),
                                      _mm256_and_si256(lo, splat(0x7fffffffu)));
    // Spreads the low bit over its whole lane: y = 3 gives 0xffffffff and y = 2 gives 0, so the
    // AND below needs no branch.
    const __m256i odd = _mm256_srai_epi32(_mm256_slli_epi32(y, 31), 31);
    return _mm256_xor_si256(_mm256_srli_epi32(y, 1), _mm256_and_si256(odd, splat(0x9908b0dfu)));
}

__m256i temper8(__m256i y)
{
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), splat(0x9d2c5680u)));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), splat(0xefc60000u)));
    return _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
}

}  // namespace

const bool mt_avx2_built = true;

// Returns the first index not done, and regenerate_range carries on from there: 0 to 227 stops at
// 224 and leaves three words.
std::uint32_t mt_regenerate_run_avx2(std::uint32_t* words, std::uint32_t first, std::uint32_t last,
                                     std::uint32_t offset)
{
    std::uint32_t k = first;
    // Each load comes before the store, because word k + 8 must still be old when the next run
    // reads it. The sum k + offset wraps in 32 bits before it indexes: 227 + (397 - 624) is word
    // 0.
    for (; k + 8 <= last; k += 8)
        store8(words + k, _mm256_xor_si256(load8(words + (k + offset)),
                                           twist8(load8(words + k), load8(words + k + 1))));
    return k;
}

std::uint32_t mt_uniforms_of_pairs_avx2(const std::uint32_t* w, std::uint32_t first,
                                        std::uint32_t end, double* out)
{
    const __m256d high_word_scale = _mm256_set1_pd(67108864.0);
    const __m256d resolution = _mm256_set1_pd(1.0 / 9007199254740992.0);
    // The even words of a run of eight pairs, then the odd ones.
    const __m256i evens_then_odds = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    std::uint32_t j = first;
    // j counts pairs, so a run reads words 2j to 2j + 7; up to three pairs are left to the caller.
    for (; j + 4 <= end; j += 4) {
        const __m256i t = _mm256_permutevar8x32_epi32(temper8(load8(w + 2 * j)), evens_then_odds);
        // Both parts are below 2^31: exact as signed integers.
        const __m256d a = _mm256_cvtepi32_pd(_mm_srli_epi32(_mm256_castsi256_si128(t), 5));
        const __m256d b = _mm256_cvtepi32_pd(_mm_srli_epi32(_mm256_extracti128_si256(t, 1), 6));
        // The sum stays below 2^53, so it is exact and equals mt_uniform_of_bits. A zero pair is
        // stored as 0.0, which the readers of the table look for.
        _mm256_storeu_pd(out + j, _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a, high_word_scale), b), resolution));
    }
    return j;
}

}  // namespace drivefit

#else

namespace drivefit {

// Never called: mt_avx2_built is false in such a build.
const bool mt_avx2_built = false;
// Returning first reports no progress, leaving the whole range to the caller's loops.
std::uint32_t mt_regenerate_run_avx2(std::uint32_t*, std::uint32_t first, std::uint32_t, std::uint32_t)
{
    return first;
}
std::uint32_t mt_uniforms_of_pairs_avx2(const std::uint32_t*, std::uint32_t first, std::uint32_t,
                                        double*)
{
    return first;
}

}  // namespace drivefit

#endif
