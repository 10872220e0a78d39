// The scalar and the SSE2 kernels; the AVX ones live in form_kernels_avx.cpp.
#include "core/form_kernels.hpp"
#include "core/quad_forms.hpp"

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRIVEFIT_HAS_SSE2 1
#endif

namespace drivefit {

namespace {

// Every kernel below computes `forms` forms v' B v side by side. A block B
// holds `rows` rows `stride` doubles apart; lane c of y sums column c over the
// rows in row order, for `cols` columns (the rows, padded to whole
// registers), and the products v_c * y_c of the first `rows` columns are added
// from 0.0 in column order. The shapes in use: the full 16 x 16 forms, their
// 8 x 8 corner, and the reduced 7 x 7 forms in rows of 8.

template <int rows, int cols, int stride, int forms>
void scalar_forms(const double* const* blocks, const double* v, double* out)
{
    double y[forms][cols];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int c = 0; c < cols; ++c) y[j][c] = 0.0;
    DRIVEFIT_UNROLLED
    for (int r = 0; r < rows; ++r)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + stride * r;
            DRIVEFIT_UNROLLED
            for (int c = 0; c < cols; ++c) y[j][c] = y[j][c] + v[r] * row[c];
        }
    double f[forms];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) f[j] = 0.0;
    DRIVEFIT_UNROLLED
    for (int c = 0; c < rows; ++c)
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) f[j] = f[j] + v[c] * y[j][c];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j) out[j] = f[j];
}

#if defined(DRIVEFIT_HAS_SSE2)
// Two columns per register.
template <int rows, int cols, int stride, int forms>
void sse2_forms(const double* const* blocks, const double* v, double* out)
{
    constexpr int lanes = 2;
    constexpr int regs = cols / lanes;
    __m128d y[forms][regs];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i) y[j][i] = _mm_setzero_pd();
    DRIVEFIT_UNROLLED
    for (int r = 0; r < rows; ++r) {
        const __m128d vr = _mm_set1_pd(v[r]);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < forms; ++j) {
            const double* row = blocks[j] + stride * r;
            DRIVEFIT_UNROLLED
            for (int i = 0; i < regs; ++i)
                y[j][i] = _mm_add_pd(y[j][i], _mm_mul_pd(vr, _mm_load_pd(row + lanes * i)));
        }
    }
    // The products v_c * y_c, then their sums in column order.
    alignas(16) double p[forms][cols];
    DRIVEFIT_UNROLLED
    for (int j = 0; j < forms; ++j)
        DRIVEFIT_UNROLLED
        for (int i = 0; i < regs; ++i)
            _mm_store_pd(p[j] + lanes * i, _mm_mul_pd(_mm_loadu_pd(v + lanes * i), y[j][i]));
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
#endif

#if defined(DRIVEFIT_HAS_SSE2)
struct sse2_ops {
    using reg = __m128d;
    static constexpr int lanes = 2;
    static __m128d zero() { return _mm_setzero_pd(); }
    static __m128d set1(double x) { return _mm_set1_pd(x); }
    static __m128d load(const double* p) { return _mm_load_pd(p); }
    static __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
    static __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
    static void store(double* p, __m128d x) { _mm_storeu_pd(p, x); }
};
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
    one_form<scalar_forms<16, 16, 16, 1>>, one_form<scalar_forms<8, 8, 16, 1>>,
    group_of<2, scalar_forms<16, 16, 16, 2>>,
    scalar_forms<reduced_size, reduced_width, reduced_width, 2>, quad_forms<scalar_ops>};

#if defined(DRIVEFIT_HAS_SSE2)
const form_kernels sse2_form_kernels = {
    one_form<sse2_forms<16, 16, 16, 1>>, one_form<sse2_forms<8, 8, 16, 1>>,
    group_of<1, sse2_forms<16, 16, 16, 1>>,
    sse2_forms<reduced_size, reduced_width, reduced_width, 2>, quad_forms<sse2_ops>};
#else
const form_kernels sse2_form_kernels = scalar_form_kernels;
#endif

}  // namespace drivefit
