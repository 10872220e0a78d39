// The scalar and the SSE2 kernels; the AVX ones live in form_kernels_avx.cpp.
#include "core/form_kernels.hpp"

#include "core/form_kernel_body.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_HAS_SSE2 1
#endif

namespace drivefit {

namespace {

// One column per register: the straightforward loops.
struct scalar_packet {
    using type = double;
    static constexpr int lanes = 1;
    static type zero() { return 0.0; }
    static type broadcast(const double* p) { return *p; }
    static type load(const double* p) { return *p; }
    static type load_unaligned(const double* p) { return *p; }
    static void store(double* p, type x) { *p = x; }
    static type add(type a, type b) { return a + b; }
    static type mul(type a, type b) { return a * b; }
};

#if defined(DRIVEFIT_HAS_SSE2)
// Two columns per register.
struct sse2_packet {
    using type = __m128d;
    static constexpr int lanes = 2;
    static type zero() { return _mm_setzero_pd(); }
    static type broadcast(const double* p) { return _mm_set1_pd(*p); }
    static type load(const double* p) { return _mm_load_pd(p); }
    static type load_unaligned(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, type x) { _mm_store_pd(p, x); }
    static type add(type a, type b) { return _mm_add_pd(a, b); }
    static type mul(type a, type b) { return _mm_mul_pd(a, b); }
};
#endif

}  // namespace

const form_kernels scalar_form_kernels = kernels_of<scalar_packet, 2>();

#if defined(DRIVEFIT_HAS_SSE2)
const form_kernels sse2_form_kernels = kernels_of<sse2_packet, 1>();
#else
const form_kernels sse2_form_kernels = scalar_form_kernels;
#endif

}  // namespace drivefit
