#include "anneal/ring_move.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/channel_rank.hpp"
#include "core/force_model.hpp"
#include "core/form_kernels.hpp"  // DRIVEFIT_UNROLLED

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_RING_SSE2 1
#endif

namespace drivefit {

namespace {

constexpr double int32_limit = 2147483648.0;

// floor(x). A positive x below 2^31 truncates to its floor, which the
// conversions give without the call.
double floor_of(double x)
{
    if (x > 0.0 && x < int32_limit) return static_cast<double>(static_cast<std::int32_t>(x));
    return std::floor(x);
}

// x - floor(x / ring) * ring, the wrap onto the ring. For an integral x in
// [-ring, 2 ring) the floor is -1, +-0 or 1 and known without the division:
// the same subtraction of -ring, a zero of x's sign, or ring.
inline double wrapped(double x, double ring)
{
    const bool integral = x > -int32_limit && x < int32_limit &&
                          static_cast<double>(static_cast<std::int32_t>(x)) == x;
    if (integral && x >= -ring && x < 2.0 * ring) {
        // floor(x / ring) * ring chosen without a branch: the wraps come at
        // random, and a mispredicted branch costs more than the choice.
#if defined(DRIVEFIT_RING_SSE2)
        const __m128d v = _mm_set_sd(x);
        const __m128d r = _mm_set_sd(ring);
        const __m128d below = _mm_cmplt_sd(v, _mm_setzero_pd());
        const __m128d above = _mm_cmpge_sd(v, r);
        const __m128d zero_of_x = _mm_and_pd(v, _mm_set_sd(-0.0));
        const __m128d multiple =
            _mm_or_pd(_mm_or_pd(_mm_and_pd(below, _mm_set_sd(-ring)), _mm_and_pd(above, r)),
                      _mm_andnot_pd(_mm_or_pd(below, above), zero_of_x));
        return _mm_cvtsd_f64(_mm_sub_sd(v, multiple));
#else
        const double multiple = x < 0.0 ? -ring : (x >= ring ? ring : std::copysign(0.0, x));
        return x - multiple;
#endif
    }
    return x - std::floor(x / ring) * ring;
}

// Whether the wrap of (+-0 + x) gives x again, bit for bit, for all eight:
// x in [0, ring) and not -0 (x / ring is then below 1, its floor +0). On
// SSE2 two at a time, the same tests.
bool all_wrap_to_themselves(const double* x, double ring)
{
#if defined(DRIVEFIT_RING_SSE2)
    const __m128d low = _mm_setzero_pd();
    const __m128d high = _mm_set1_pd(ring);
    __m128d in_ring = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d signs = _mm_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int e = 0; e < channel_count; e += 2) {
        const __m128d v = _mm_loadu_pd(x + e);
        in_ring = _mm_and_pd(in_ring, _mm_and_pd(_mm_cmpge_pd(v, low), _mm_cmplt_pd(v, high)));
        signs = _mm_or_pd(signs, v);  // the sign bits: -0 is out
    }
    return _mm_movemask_pd(in_ring) == 3 && _mm_movemask_pd(signs) == 0;
#else
    bool all = true;
    for (int e = 0; e < channel_count; ++e)
        all = all && x[e] >= 0.0 && x[e] < ring && !std::signbit(x[e]);
    return all;
#endif
}

// to = from with entry `changed` replaced by `value`. On SSE2 written in
// whole pairs: the cost reads the candidate back in pairs, and a pair
// written in two parts could not be forwarded to that read from the stores
// still in flight, which would hold up the whole move.
void copy_with_one_changed(const double* from, int changed, double value, double* to)
{
#if defined(DRIVEFIT_RING_SSE2)
    const __m128i at = _mm_set1_epi32(changed);
    const __m128d v = _mm_set1_pd(value);
    DRIVEFIT_UNROLLED
    for (int e = 0; e < channel_count; e += 2) {
        const __m128d here = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_set_epi32(e + 1, e + 1, e, e), at));
        const __m128d pair = _mm_loadu_pd(from + e);
        _mm_storeu_pd(to + e, _mm_or_pd(_mm_and_pd(here, v), _mm_andnot_pd(here, pair)));
    }
#else
    std::memcpy(to, from, channel_count * sizeof(double));
    to[changed] = value;
#endif
}

}  // namespace

void make_ring_move(const move_draws& d, double ring, const double* current, double* candidate)
{
    const int moving = rank_of_last(d.w);
    const double s = floor_of(d.direction * 2.0) * 2.0 - 1.0;
    const double step = floor_of(d.step * ring) + 1.0;
    // 0 * s * step is a zero only when s and step are finite (draws of a
    // user's rand may be anything); else NaN reaches every entry.
    const double moved = wrapped(1.0 * s * step + current[moving], ring);
    if (std::isfinite(s) && std::isfinite(step) && all_wrap_to_themselves(current, ring)) {
        copy_with_one_changed(current, moving, moved, candidate);
    } else {
        for (int e = 0; e < channel_count; ++e) candidate[e] = wrapped(0.0 * s * step + current[e], ring);
        candidate[moving] = moved;
    }
}

}  // namespace drivefit
