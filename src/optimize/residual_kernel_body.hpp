// The residual kernels' bodies, over a packet type (core/packets.hpp).
// Internal linkage only: the AVX unit includes this too.
#pragma once

#include "core/form_kernels.hpp"  // DRIVEFIT_UNROLLED, DRIVEFIT_INLINE
#include "core/packets.hpp"
#include "optimize/residual_kernels.hpp"

namespace drivefit::optimize {

namespace {

// y = x a (first) or y += x a, entry by entry, over `count` entries, a
// multiple of the lanes.
template <class P, int count, bool first = false>
DRIVEFIT_INLINE void add_multiple(double* y, const double* x, double a)
{
    const typename P::type factor = P::splat(a);
    DRIVEFIT_UNROLLED
    for (int j = 0; j < count; j += P::lanes) {
        const typename P::type term = P::mul(P::load_unaligned(x + j), factor);
        P::store_unaligned(y + j, first ? term : P::add(P::load_unaligned(y + j), term));
    }
}

template <class P, int n>
double residuals_at(const residual_forms& m, const double* u, double* v, double* r)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < m.count; ++i) {
        const double* S = m.forms + i * n * n;
        double* vi = v + i * n;
        add_multiple<P, n, true>(vi, S, u[0]);
        DRIVEFIT_UNROLLED
        for (int col = 1; col < n; ++col) add_multiple<P, n>(vi, S + n * col, u[col]);
        double f = u[0] * vi[0];
        for (int e = 1; e < n; ++e) f += u[e] * vi[e];
        r[i] = (f - m.targets[i]) * m.scale;
        sum += r[i] * r[i];
    }
    return sum;
}

template <class P, int n>
void normal_sums(const residual_forms& m, const double* u, const double* v, const double* r, double* JJ,
                 double* Jr, double* weighted)
{
    constexpr int triangle = n * (n + 1) / 2;
    for (int t = 0; t < 64; ++t) JJ[t] = 0.0;
    for (int e = 0; e < 8; ++e) Jr[e] = 0.0;
    for (int t = 0; t < triangle; ++t) weighted[t] = 0.0;
    for (std::size_t i = 0; i < m.count; ++i) {
        const double* vi = v + i * n;
        // dr/dx: 2 scale (S u)' du/dx; a phase step turns (u_e, u_e+8) by a right angle.
        double J[8];
        for (int e = 0; e < 8; ++e)
            if constexpr (n == 16)
                J[e] = 2.0 * m.scale * m.radians_per_step * (vi[e + 8] * u[e] - vi[e] * u[e + 8]);
            else
                J[e] = 2.0 * m.scale * vi[e];
        DRIVEFIT_UNROLLED
        for (int f = 0; f < 8; ++f) add_multiple<P, 8>(JJ + 8 * f, J, J[f]);
        add_multiple<P, 8>(Jr, J, r[i]);
        add_multiple<P, triangle>(weighted, m.upper_forms + i * triangle, r[i]);
    }
}

// Rows as wide as D needs: 4, 8 or 16 entries.
template <class P, int width>
void moments_of_width(const double* coefficients, std::size_t count, int D, double* M)
{
    for (std::size_t i = 0; i < count; ++i) {
        const double* c = coefficients + 16 * i;
        for (int a = 0; a < D; ++a) add_multiple<P, width>(M + 16 * a, c, c[a]);
    }
}

template <class P>
void moments(const double* coefficients, std::size_t count, int D, double* M)
{
    if (D <= 4) moments_of_width<P, 4>(coefficients, count, D, M);
    else if (D <= 8) moments_of_width<P, 8>(coefficients, count, D, M);
    else moments_of_width<P, 16>(coefficients, count, D, M);
}

template <class P>
void value_costs(const double* N, const double* p, int terms, double* costs)
{
    for (int l = 0; l < 16; ++l) costs[l] = 0.0;
    for (int t = 0; t < terms; ++t) add_multiple<P, 16>(costs, p + 16 * t, N[t]);
}

template <class P>
residual_kernels residual_kernels_of()
{
    return {residuals_at<P, 8>, residuals_at<P, 16>, normal_sums<P, 8>, normal_sums<P, 16>, moments<P>,
            value_costs<P>};
}

}  // namespace

}  // namespace drivefit::optimize
