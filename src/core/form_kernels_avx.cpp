// The AVX kernels. This unit alone is compiled for AVX (not FMA); it is
// called only after simd_path_available(avx) said the processor runs it, so
// it includes nothing that another unit could share an instance of.
#include "core/form_kernels.hpp"

#if defined(__AVX__)
#include <immintrin.h>

namespace drivefit {

namespace {

constexpr int width = 16;
constexpr int lanes = 4;

// Four columns per register: lane c of y sums column c in row order.
template <int size, int forms>
void avx_forms(const double* const* blocks, const double* u, double* out)
{
    constexpr int regs = size / lanes;
    __m256d y[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i) y[j][i] = _mm256_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < size; ++r) {
        const __m256d ur = _mm256_broadcast_sd(u + r);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + width * r;
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i)
                y[j][i] = _mm256_add_pd(y[j][i], _mm256_mul_pd(ur, _mm256_load_pd(row + lanes * i)));
        }
    }
    // The products u_c * y_c, then their sums in column order.
    alignas(32) double p[forms][size];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i)
            _mm256_store_pd(p[j] + lanes * i, _mm256_mul_pd(_mm256_loadu_pd(u + lanes * i), y[j][i]));
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int c = 0; c < size; ++c)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + p[j][c];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

// Reduced forms: lane l sums column l over the rows in row order.
template <int forms>
void avx_reduced(const double* const* blocks, const double* x, double* out)
{
    constexpr int regs = reduced_width / lanes;
    __m256d t[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int k = 0; k < regs; ++k) t[j][k] = _mm256_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int i = 0; i < reduced_size; ++i) {
        const __m256d xi = _mm256_broadcast_sd(x + i);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + reduced_width * i;
            DRIVEFIT_UNROLLED
            for (int k = 0; k < regs; ++k)
                t[j][k] = _mm256_add_pd(t[j][k], _mm256_mul_pd(xi, _mm256_load_pd(row + lanes * k)));
        }
    }
    // The products t_l * x_l, then their sums in column order.
    alignas(32) double p[forms][reduced_width];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int k = 0; k < regs; ++k)
            _mm256_store_pd(p[j] + lanes * k, _mm256_mul_pd(t[j][k], _mm256_loadu_pd(x + lanes * k)));
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int l = 0; l < reduced_size; ++l)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + p[j][l];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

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
    one_form<avx_forms<16, 1>>, one_form<avx_forms<8, 1>>,
    group_of<2, avx_forms<16, 2>>, group_of<4, avx_forms<8, 4>>, avx_reduced<2>};

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: simd_path_available(avx) is false in such a build.
const bool avx_kernels_built = false;
const form_kernels avx_form_kernels = {nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace drivefit

#endif
