// The AVX kernels. This unit alone is compiled for AVX (not FMA); it is
// called only after simd_path_available(avx) said the processor runs it, so
// everything it instantiates stays inside it (form_kernel_body.hpp).
#include "core/form_kernels.hpp"

#if defined(__AVX__)
#include <immintrin.h>

#include "core/form_kernel_body.hpp"

namespace drivefit {

namespace {

// Four columns per register.
struct avx_packet {
    using type = __m256d;
    static constexpr int lanes = 4;
    static type zero() { return _mm256_setzero_pd(); }
    static type broadcast(const double* p) { return _mm256_broadcast_sd(p); }
    static type load(const double* p) { return _mm256_load_pd(p); }
    static type load_unaligned(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, type x) { _mm256_store_pd(p, x); }
    static type add(type a, type b) { return _mm256_add_pd(a, b); }
    static type mul(type a, type b) { return _mm256_mul_pd(a, b); }
};

}  // namespace

const bool avx_kernels_built = true;
const form_kernels avx_form_kernels = kernels_of<avx_packet, 2>();

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: simd_path_available(avx) is false in such a build.
const bool avx_kernels_built = false;
const form_kernels avx_form_kernels = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr};

}  // namespace drivefit

#endif
