// The scalar and the SSE2 kernels; the AVX ones live in form_kernels_avx.cpp.
#include "core/form_kernels.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_HAS_SSE2 1
#endif

namespace drivefit {

namespace {

constexpr int width = 16;

// `forms` forms side by side over rows and columns 0 ... size-1.
template <int size, int forms>
void scalar_forms(const double* const* blocks, const double* u, double* out)
{
    double y[forms][size];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int c = 0; c < size; ++c) y[j][c] = 0.0;
    DRIVEFIT_UNROLLED
    for (int r = 0; r < size; ++r)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + width * r;
            DRIVEFIT_UNROLLED
            for (int c = 0; c < size; ++c) y[j][c] = y[j][c] + u[r] * row[c];
        }
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int c = 0; c < size; ++c)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + u[c] * y[j][c];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

#if defined(DRIVEFIT_HAS_SSE2)
// Two columns per register: lane c of y sums column c in row order.
template <int size, int forms>
void sse2_forms(const double* const* blocks, const double* u, double* out)
{
    constexpr int lanes = 2;
    constexpr int regs = size / lanes;
    __m128d y[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i) y[j][i] = _mm_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < size; ++r) {
        const __m128d ur = _mm_set1_pd(u[r]);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + width * r;
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i)
                y[j][i] = _mm_add_pd(y[j][i], _mm_mul_pd(ur, _mm_load_pd(row + lanes * i)));
        }
    }
    // The products u_c * y_c, then their sums in column order.
    alignas(16) double p[forms][size];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i)
            _mm_store_pd(p[j] + lanes * i, _mm_mul_pd(_mm_loadu_pd(u + lanes * i), y[j][i]));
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
#endif

// Reduced forms: lane l sums column l over the rows in row order, then the
// products t_l * x_l are added from 0.0 in column order.
template <int forms>
void scalar_reduced(const double* const* blocks, const double* x, double* out)
{
    double t[forms][reduced_width];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int l = 0; l < reduced_width; ++l) t[j][l] = 0.0;
    DRIVEFIT_UNROLLED
    for (int i = 0; i < reduced_size; ++i)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + reduced_width * i;
            DRIVEFIT_UNROLLED
            for (int l = 0; l < reduced_width; ++l) t[j][l] = t[j][l] + x[i] * row[l];
        }
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int l = 0; l < reduced_size; ++l)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + t[j][l] * x[l];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

#if defined(DRIVEFIT_HAS_SSE2)
template <int forms>
void sse2_reduced(const double* const* blocks, const double* x, double* out)
{
    constexpr int lanes = 2;
    constexpr int regs = reduced_width / lanes;
    __m128d t[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int k = 0; k < regs; ++k) t[j][k] = _mm_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int i = 0; i < reduced_size; ++i) {
        const __m128d xi = _mm_set1_pd(x[i]);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + reduced_width * i;
            DRIVEFIT_UNROLLED
            for (int k = 0; k < regs; ++k)
                t[j][k] = _mm_add_pd(t[j][k], _mm_mul_pd(xi, _mm_load_pd(row + lanes * k)));
        }
    }
    alignas(16) double p[forms][reduced_width];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int k = 0; k < regs; ++k)
            _mm_store_pd(p[j] + lanes * k, _mm_mul_pd(t[j][k], _mm_loadu_pd(x + lanes * k)));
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
#endif

// One form, or a group in slices of `forms` (as many as the registers hold).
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

const form_kernels scalar_form_kernels = {
    one_form<scalar_forms<16, 1>>, one_form<scalar_forms<8, 1>>,
    group_of<2, scalar_forms<16, 2>>, group_of<4, scalar_forms<8, 4>>, scalar_reduced<2>};

#if defined(DRIVEFIT_HAS_SSE2)
const form_kernels sse2_form_kernels = {
    one_form<sse2_forms<16, 1>>, one_form<sse2_forms<8, 1>>,
    group_of<1, sse2_forms<16, 1>>, group_of<2, sse2_forms<8, 2>>, sse2_reduced<2>};
#else
const form_kernels sse2_form_kernels = scalar_form_kernels;
#endif

}  // namespace drivefit
