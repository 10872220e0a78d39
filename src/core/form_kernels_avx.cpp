// The AVX kernels. This unit alone is compiled for AVX (not FMA); it is
// called only after simd_path_available(avx) said the processor runs it, so
// it includes nothing that another unit could share an instance of.
#include "core/form_kernels.hpp"

#if defined(__AVX__)
#include <immintrin.h>

#include "core/quad_forms.hpp"

namespace drivefit {

namespace {

constexpr int lanes = 4;

// Four columns per register; the shapes and the order of every sum are those
// of the scalar and SSE2 kernels (form_kernels.cpp).
template <int rows, int cols, int stride, int forms>
void avx_forms(const double* const* blocks, const double* v, double* out)
{
    constexpr int regs = cols / lanes;
    __m256d y[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i) y[j][i] = _mm256_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < rows; ++r) {
        const __m256d vr = _mm256_broadcast_sd(v + r);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + stride * r;
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i)
                y[j][i] = _mm256_add_pd(y[j][i], _mm256_mul_pd(vr, _mm256_load_pd(row + lanes * i)));
        }
    }
    // The products v_c * y_c, then their sums in column order.
    alignas(32) double p[forms][cols];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i)
            _mm256_store_pd(p[j] + lanes * i, _mm256_mul_pd(_mm256_loadu_pd(v + lanes * i), y[j][i]));
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int c = 0; c < rows; ++c)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + p[j][c];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

struct avx_ops {
    using reg = __m256d;
    static constexpr int lanes = 4;
    static __m256d zero() { return _mm256_setzero_pd(); }
    static __m256d set1(double x) { return _mm256_set1_pd(x); }
    static __m256d load(const double* p) { return _mm256_load_pd(p); }
    static __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
    static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
    static void store(double* p, __m256d x) { _mm256_storeu_pd(p, x); }
};

template <void (*kernel)(const double* const*, const double*, double*)>
double one_form(const double* block, const double* u)
{
    double f;
    kernel(&block, u, &f);
    return f;
}

template <int forms, void (*kernel)(const double* const*, const double*, double*)>
void group_of(const double* const* blocks, const double* u, double* out)
{
    for (int j = 0; j < group_forms; j += forms) kernel(blocks + j, u, out + j);
}

}  // namespace

const bool avx_kernels_built = true;
const form_kernels avx_form_kernels = {
    one_form<avx_forms<16, 16, 16, 1>>, one_form<avx_forms<8, 8, 16, 1>>,
    group_of<2, avx_forms<16, 16, 16, 2>>, avx_forms<reduced_size, reduced_width, reduced_width, 2>,
    quad_forms<avx_ops>};

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: simd_path_available(avx) is false in such a build.
const bool avx_kernels_built = false;
const form_kernels avx_form_kernels = {nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace drivefit

#endif
