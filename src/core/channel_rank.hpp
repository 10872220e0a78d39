// The one entry of a random permutation that a move needs, without the sort.
#pragma once

#include <cmath>

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_RANK_SSE2 1
#endif

namespace drivefit {

// The position (0-based) at which randperm(w) holds 8: the number of the
// other seven draws that its stable sort keeps before w[7], which are those
// no greater than it, or all seven when w[7] is NaN (NaN sorts last, after
// every other NaN too).
inline int rank_of_last(const double* w)
{
    if (std::isnan(w[7])) return 7;
#if defined(DRIVEFIT_RANK_SSE2)
    // Two at a time, the same comparisons: w[i] <= w[7], false for a NaN w[i].
    const __m128d last = _mm_set1_pd(w[7]);
    const int low = _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(w), last));
    const int mid = _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(w + 2), last));
    const int high = _mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(w + 4), last));
    const auto pair_count = [](int mask) { return (mask & 1) + (mask >> 1); };
    return pair_count(low) + pair_count(mid) + pair_count(high) + (w[6] <= w[7] ? 1 : 0);
#else
    int rank = 0;
    for (int i = 0; i < 7; ++i) rank += w[i] <= w[7] ? 1 : 0;
    return rank;
#endif
}

}  // namespace drivefit
