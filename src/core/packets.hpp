// The packet types the vector kernels are written over: a register of
// `lanes` doubles and the few operations the kernels use, each the scalar
// operation lane by lane, rounded as the scalar one is. No fused
// multiply-add.
//
//   zero()                  all lanes +0
//   broadcast(p), splat(a)  every lane *p, or a
//   load(p), store(p, x)    from and to memory aligned to the register
//   load_unaligned(p), store_unaligned(p, x)
//   add(a, b), mul(a, b)
//   any_greater(a, b)       a > b in some lane (false where either is NaN)
//
// Everything here has internal linkage: the AVX units include this header
// too, compiled for a wider instruction set, and what they instantiate must
// stay inside them. avx_packet exists only in such a unit.
#pragma once

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_PACKETS_SSE2 1
#endif
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace drivefit {

namespace {

// One lane: plain C++, any processor.
struct scalar_packet {
    using type = double;
    static constexpr int lanes = 1;
    static type zero() { return 0.0; }
    static type broadcast(const double* p) { return *p; }
    static type splat(double a) { return a; }
    static type load(const double* p) { return *p; }
    static type load_unaligned(const double* p) { return *p; }
    static void store(double* p, type x) { *p = x; }
    static void store_unaligned(double* p, type x) { *p = x; }
    static type add(type a, type b) { return a + b; }
    static type mul(type a, type b) { return a * b; }
    static bool any_greater(type a, type b) { return a > b; }
};

#if defined(DRIVEFIT_PACKETS_SSE2)
// Two lanes: SSE2, on every x86-64 processor.
struct sse2_packet {
    using type = __m128d;
    static constexpr int lanes = 2;
    static type zero() { return _mm_setzero_pd(); }
    static type broadcast(const double* p) { return _mm_set1_pd(*p); }
    static type splat(double a) { return _mm_set1_pd(a); }
    static type load(const double* p) { return _mm_load_pd(p); }
    static type load_unaligned(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, type x) { _mm_store_pd(p, x); }
    static void store_unaligned(double* p, type x) { _mm_storeu_pd(p, x); }
    static type add(type a, type b) { return _mm_add_pd(a, b); }
    static type mul(type a, type b) { return _mm_mul_pd(a, b); }
    static bool any_greater(type a, type b) { return _mm_movemask_pd(_mm_cmpgt_pd(a, b)) != 0; }
};
#endif

#if defined(__AVX__)
// Four lanes: AVX.
struct avx_packet {
    using type = __m256d;
    static constexpr int lanes = 4;
    static type zero() { return _mm256_setzero_pd(); }
    static type broadcast(const double* p) { return _mm256_broadcast_sd(p); }
    static type splat(double a) { return _mm256_set1_pd(a); }
    static type load(const double* p) { return _mm256_load_pd(p); }
    static type load_unaligned(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, type x) { _mm256_store_pd(p, x); }
    static void store_unaligned(double* p, type x) { _mm256_storeu_pd(p, x); }
    static type add(type a, type b) { return _mm256_add_pd(a, b); }
    static type mul(type a, type b) { return _mm256_mul_pd(a, b); }
    // Ordered and quiet: false where either lane is NaN, as a scalar a > b.
    static bool any_greater(type a, type b)
    {
        return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)) != 0;
    }
};
#endif

}  // namespace

}  // namespace drivefit
