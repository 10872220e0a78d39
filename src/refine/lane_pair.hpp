// Two doubles side by side, on the vector unit of every x86-64 processor
// (SSE2) and as two plain doubles elsewhere: each operation is the scalar
// operation lane by lane, rounded as the scalar one is, so both forms give
// the same bits. No fused multiply-add.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DRIVEFIT_LANE_PAIR_SSE2 1
#endif

namespace drivefit {

#if defined(DRIVEFIT_LANE_PAIR_SSE2)

struct lane_pair {
    __m128d v;
};

inline lane_pair zero_pair() { return {_mm_setzero_pd()}; }
inline lane_pair splat(double a) { return {_mm_set1_pd(a)}; }
inline lane_pair load_pair(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store_pair(double* p, lane_pair a) { _mm_storeu_pd(p, a.v); }
inline lane_pair operator+(lane_pair a, lane_pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline lane_pair operator*(lane_pair a, lane_pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline lane_pair operator/(lane_pair a, lane_pair b) { return {_mm_div_pd(a.v, b.v)}; }
// Whether a > b in either lane (false where either is NaN).
inline bool any_greater(lane_pair a, lane_pair b) { return _mm_movemask_pd(_mm_cmpgt_pd(a.v, b.v)) != 0; }

#else

struct lane_pair {
    double v[2];
};

inline lane_pair zero_pair() { return {{0.0, 0.0}}; }
inline lane_pair splat(double a) { return {{a, a}}; }
inline lane_pair load_pair(const double* p) { return {{p[0], p[1]}}; }
inline void store_pair(double* p, lane_pair a)
{
    p[0] = a.v[0];
    p[1] = a.v[1];
}
inline lane_pair operator+(lane_pair a, lane_pair b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline lane_pair operator*(lane_pair a, lane_pair b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline lane_pair operator/(lane_pair a, lane_pair b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
inline bool any_greater(lane_pair a, lane_pair b) { return a.v[0] > b.v[0] || a.v[1] > b.v[1]; }

#endif

}  // namespace drivefit
