// The level lookup of every move, with its common case inline.
#pragma once

#include "core/force_model.hpp"
#include "core/form_kernels.hpp"  // DRIVEFIT_UNROLLED

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_LEVELS_SSE2 1
#endif

namespace drivefit {

// Whether level_amplitude takes x without an error: an integral index
// 0 ... 20. No branch, so that eight of them test as fast as one.
inline bool is_level_index(double x)
{
    const double in_range = x >= 0.0 && x <= static_cast<double>(level_count - 1) ? x : 0.0;
    return (in_range == x) & (static_cast<double>(static_cast<int>(in_range)) == in_range);
}

// Whether all eight are level indices (is_level_index of each): on SSE2 two
// at a time, the same tests.
inline bool all_level_indices(const double* x)
{
#if defined(DRIVEFIT_LEVELS_SSE2)
    const __m128d low = _mm_setzero_pd();
    const __m128d high = _mm_set1_pd(static_cast<double>(level_count - 1));
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    DRIVEFIT_UNROLLED
    for (int e = 0; e < channel_count; e += 2) {
        const __m128d v = _mm_loadu_pd(x + e);
        const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(v, low), _mm_cmple_pd(v, high));
        const __m128d clamped = _mm_and_pd(v, in_range);  // x where in range, else +0
        const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(clamped));
        ok = _mm_and_pd(ok, _mm_and_pd(in_range, _mm_cmpeq_pd(whole, v)));
    }
    return _mm_movemask_pd(ok) == 3;
#else
    bool all = true;
    for (int e = 0; e < channel_count; ++e) all = all & is_level_index(x[e]);
    return all;
#endif
}

// level_amplitude(ctx, level_index, ...): an integral index 0 ... 20 gives
// its amplitude here, anything else (and every error) goes to
// level_amplitude itself. The same value: index - 10, exact.
inline double level_amplitude_of(const call_context& ctx, double level_index,
                                 const integer_site& isite, const bounds_site& bsite)
{
    if (is_level_index(level_index)) return level_index - 10.0;
    return level_amplitude(ctx, level_index, isite, bsite);
}

}  // namespace drivefit
