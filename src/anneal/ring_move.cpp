#include "anneal/ring_move.hpp"

#include <cmath>

#include "core/channel_rank.hpp"
#include "core/force_model.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_RING_SSE2 1
#endif

namespace drivefit {

namespace {

// x - floor(x / ring) * ring, the wrap onto the ring.
double wrapped(double x, double ring) { return x - std::floor(x / ring) * ring; }

// Whether the wrap of (+-0 + x) gives x again, bit for bit, for all eight:
// x in [0, ring) and not -0 (x / ring is then below 1, its floor +0). On
// SSE2 two at a time, the same tests.
bool all_wrap_to_themselves(const double* x, double ring)
{
#if defined(DRIVEFIT_RING_SSE2)
    const __m128d low = _mm_setzero_pd();
    const __m128d high = _mm_set1_pd(ring);
    int ok = 3;
    for (int e = 0; e < channel_count; e += 2) {
        const __m128d v = _mm_loadu_pd(x + e);
        const int in_ring = _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(v, low), _mm_cmplt_pd(v, high)));
        ok &= in_ring & ~_mm_movemask_pd(v);  // the sign bits: -0 is out
    }
    return ok == 3;
#else
    bool all = true;
    for (int e = 0; e < channel_count; ++e)
        all = all && x[e] >= 0.0 && x[e] < ring && !std::signbit(x[e]);
    return all;
#endif
}

}  // namespace

void make_ring_move(const move_draws& d, double ring, const double* current, double* candidate)
{
    const int moving = rank_of_last(d.w);
    const double s = std::floor(d.direction * 2.0) * 2.0 - 1.0;
    const double step = std::floor(d.step * ring) + 1.0;
    // 0 * s * step is a zero only when s and step are finite (draws of a
    // user's rand may be anything); else NaN reaches every entry.
    if (std::isfinite(s) && std::isfinite(step) && all_wrap_to_themselves(current, ring)) {
        for (int e = 0; e < channel_count; ++e) candidate[e] = current[e];
    } else {
        for (int e = 0; e < channel_count; ++e) candidate[e] = wrapped(0.0 * s * step + current[e], ring);
    }
    candidate[moving] = wrapped(1.0 * s * step + current[moving], ring);
}

}  // namespace drivefit
