// The AVX kernels. This unit alone is compiled for AVX (not FMA); it is
// called only after simd_path_available(avx) said the processor runs it, so
// it includes nothing that another unit could share an instance of.
#include "core/form_kernels.hpp"

#if defined(__AVX__)
#include <immintrin.h>

namespace drivefit {

namespace {

constexpr int lanes = 4;

// Lane j of the result: the products p[j][0 ... rows-1] of form j summed
// from 0.0 in column order, lane j of t[k] holding column c + k of form j. Four independent sums
// share one chain of vector adds instead of four chains of scalar ones.
template <int rows, int cols>
__m256d column_order_sums(const double (&p)[lanes][cols])
{
    static_assert(rows % lanes == 0, "whole groups of four columns");
    __m256d f = _mm256_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int c = 0; c < rows; c += lanes) {
        // A 4 x 4 transpose: t[k] holds column c + k of the four forms.
        const __m256d r0 = _mm256_load_pd(p[0] + c);
        const __m256d r1 = _mm256_load_pd(p[1] + c);
        const __m256d r2 = _mm256_load_pd(p[2] + c);
        const __m256d r3 = _mm256_load_pd(p[3] + c);
        const __m256d lo01 = _mm256_unpacklo_pd(r0, r1);
        const __m256d hi01 = _mm256_unpackhi_pd(r0, r1);
        const __m256d lo23 = _mm256_unpacklo_pd(r2, r3);
        const __m256d hi23 = _mm256_unpackhi_pd(r2, r3);
        const __m256d t[lanes] = {_mm256_permute2f128_pd(lo01, lo23, 0x20),
                                  _mm256_permute2f128_pd(hi01, hi23, 0x20),
                                  _mm256_permute2f128_pd(lo01, lo23, 0x31),
                                  _mm256_permute2f128_pd(hi01, hi23, 0x31)};
        f = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(f, t[0]), t[1]), t[2]), t[3]);
    }
    return f;
}

// Four columns per register; the shapes and the order of every sum are those
// of the scalar and SSE2 kernels (form_kernels.cpp). The column sums of
// `batch` forms at a time stay in registers; the products of all go to p.
template <int rows, int cols, int stride, int forms, int batch>
void avx_forms(const double* const* blocks, const double* v, double* out)
{
    constexpr int regs = cols / lanes;
    alignas(32) double p[forms][cols];
    DRIVEFIT_UNROLLED
    for (int first = 0; first < forms; first += batch) {
        __m256d y[batch][regs];
        DRIVEFIT_UNROLLED
        for (int j = 0; j < batch; ++j)
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i) y[j][i] = _mm256_setzero_pd();
        DRIVEFIT_UNROLLED
        for (int r = 0; r < rows; ++r) {
            const __m256d vr = _mm256_broadcast_sd(v + r);
            DRIVEFIT_UNROLLED
            for (int j = 0; j < batch; ++j) {
                const double* row = blocks[first + j] + stride * r;
                DRIVEFIT_UNROLLED
                for (int i = 0; i < regs; ++i)
                    y[j][i] = _mm256_add_pd(y[j][i],
                                            _mm256_mul_pd(vr, _mm256_load_pd(row + lanes * i)));
            }
        }
        // The products v_c * y_c.
        DRIVEFIT_UNROLLED
        for (int j = 0; j < batch; ++j)
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i)
                _mm256_store_pd(p[first + j] + lanes * i,
                                _mm256_mul_pd(_mm256_loadu_pd(v + lanes * i), y[j][i]));
    }
    // Their sums in column order: four forms at once, one per lane.
    if constexpr (forms == lanes && rows % lanes == 0) {
        _mm256_storeu_pd(out, column_order_sums<rows, cols>(p));
    } else {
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
    one_form<avx_forms<16, 16, 16, 1, 1>>, one_form<avx_forms<8, 8, 16, 1, 1>>,
    group_of<2, avx_forms<16, 16, 16, 2, 2>>, group_of<4, avx_forms<8, 8, 16, 4, 4>>,
    avx_forms<reduced_size, reduced_width, reduced_width, 2, 2>};

}  // namespace drivefit

#else

namespace drivefit {

// Never chosen: simd_path_available(avx) is false in such a build.
const bool avx_kernels_built = false;
const form_kernels avx_form_kernels = {nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace drivefit

#endif
