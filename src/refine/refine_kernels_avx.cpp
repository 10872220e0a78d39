// The refinement's AVX kernels. This unit alone is compiled for AVX (not
// FMA); it is called only where simd_path_available(avx) said the processor
// runs it, so everything it instantiates stays inside it.
#include "refine/refine_kernels.hpp"

#if defined(__AVX__)
#include <immintrin.h>

#include "refine/refine_kernel_body.hpp"

namespace drivefit {

namespace {

struct quad_packet {
    using type = __m256d;
    static constexpr int lanes = 4;
    static type zero() { return _mm256_setzero_pd(); }
    static type splat(double a) { return _mm256_set1_pd(a); }
    static type load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, type a) { _mm256_storeu_pd(p, a); }
    static type add(type a, type b) { return _mm256_add_pd(a, b); }
    static type mul(type a, type b) { return _mm256_mul_pd(a, b); }
    // Ordered and quiet: false where either lane is NaN, as a scalar a > b.
    static bool any_greater(type a, type b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)) != 0; }
};

}  // namespace

const bool refine_avx_kernels_built = true;
const refine_kernels avx_refine_kernels = refine_kernels_of<quad_packet>();

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: refine_kernels_for falls back in such a build.
const bool refine_avx_kernels_built = false;
const refine_kernels avx_refine_kernels = {nullptr, nullptr};

}  // namespace drivefit

#endif
