// The residual kernels' bodies, over a packet type (core/packets.hpp).
// Internal linkage only: the AVX unit includes this too.
#pragma once

#include <algorithm>

#include "core/form_kernels.hpp"  // DRIVEFIT_UNROLLED, DRIVEFIT_INLINE
#include "core/packets.hpp"
#include "optimize/residual_kernels.hpp"

namespace drivefit::optimize {

namespace {

// `count` entries in registers, a multiple of the lanes: a sum held here
// across a loop never goes through memory.
template <class P, int count>
struct entries_block {
    typename P::type x[count / P::lanes];

    DRIVEFIT_INLINE void zero()
    {
        DRIVEFIT_UNROLLED
        for (int j = 0; j < count / P::lanes; ++j) x[j] = P::zero();
    }
    DRIVEFIT_INLINE void load(const double* p)
    {
        DRIVEFIT_UNROLLED
        for (int j = 0; j < count / P::lanes; ++j) x[j] = P::load_unaligned(p + j * P::lanes);
    }
    DRIVEFIT_INLINE void store(double* p) const
    {
        DRIVEFIT_UNROLLED
        for (int j = 0; j < count / P::lanes; ++j) P::store_unaligned(p + j * P::lanes, x[j]);
    }
    // These entries = p a (first) or += p a, entry by entry.
    template <bool first = false>
    DRIVEFIT_INLINE void add_multiple(const double* p, double a)
    {
        const typename P::type factor = P::splat(a);
        DRIVEFIT_UNROLLED
        for (int j = 0; j < count / P::lanes; ++j) {
            const typename P::type term = P::mul(P::load_unaligned(p + j * P::lanes), factor);
            x[j] = first ? term : P::add(x[j], term);
        }
    }
};

template <class P, int n>
double residuals_at(const residual_forms& m, const double* u, double* v, double* r)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < m.count; ++i) {
        const double* S = m.forms + i * n * n;
        double* vi = v + i * n;
        entries_block<P, n> product;
        product.template add_multiple<true>(S, u[0]);
        DRIVEFIT_UNROLLED
        for (int col = 1; col < n; ++col) product.add_multiple(S + n * col, u[col]);
        product.store(vi);
        double f = u[0] * vi[0];
        for (int e = 1; e < n; ++e) f += u[e] * vi[e];
        r[i] = (f - m.targets[i]) * m.scale;
        sum += r[i] * r[i];
    }
    return sum;
}

// The residuals a chunk of the normal sums takes at a time, their Jacobian
// rows on the stack.
constexpr std::size_t normal_chunk = 128;

// n drive entries and U unknowns: eight amplitudes (n = 8), eight phases
// (n = 16) or the sixteen drive entries (n = U = 16).
template <class P, int n, int U = 8>
void normal_sums(const residual_forms& m, const double* u, const double* v, const double* r, double* JJ,
                 double* Jr, double* weighted)
{
    constexpr int triangle = n * (n + 1) / 2;  // 36 or 136, of blocks of 4
    constexpr bool turns = n == 16 && U == 8;  // an unknown turns its channel's pair
    for (int t = 0; t < U * U; ++t) JJ[t] = 0.0;
    for (int e = 0; e < U; ++e) Jr[e] = 0.0;
    for (int t = 0; t < triangle; ++t) weighted[t] = 0.0;
    double J[normal_chunk * U];
    for (std::size_t first = 0; first < m.count; first += normal_chunk) {
        const std::size_t count = std::min(normal_chunk, m.count - first);
        for (std::size_t c = 0; c < count; ++c) {
            const double* vi = v + (first + c) * n;
            double* Ji = J + U * c;
            // dr/dx: 2 scale (S u)' du/dx; a phase step turns (u_e, u_e+8) by a right angle.
            for (int e = 0; e < U; ++e)
                if constexpr (turns)
                    Ji[e] = 2.0 * m.scale * m.radians_per_step * (vi[e + 8] * u[e] - vi[e] * u[e + 8]);
                else
                    Ji[e] = 2.0 * m.scale * vi[e];
        }
        // Each column of J'J, then J'r, then the weighted sum four entries
        // at a time, over the chunk's residuals in order.
        for (int f = 0; f < U; ++f) {
            entries_block<P, U> column;
            column.load(JJ + U * f);
            for (std::size_t c = 0; c < count; ++c) column.add_multiple(J + U * c, J[U * c + f]);
            column.store(JJ + U * f);
        }
        entries_block<P, U> gradient;
        gradient.load(Jr);
        for (std::size_t c = 0; c < count; ++c) gradient.add_multiple(J + U * c, r[first + c]);
        gradient.store(Jr);
        for (int t = 0; t < triangle; t += 4) {
            entries_block<P, 4> sum;
            sum.load(weighted + t);
            for (std::size_t c = 0; c < count; ++c)
                sum.add_multiple(m.upper_forms + (first + c) * triangle + t, r[first + c]);
            sum.store(weighted + t);
        }
    }
}

// Rows as wide as D needs: 4, 8 or 16 entries, each held in registers
// over the residuals.
template <class P, int width>
void moments_of_width(const double* coefficients, std::size_t count, int D, double* M)
{
    for (int a = 0; a < D; ++a) {
        entries_block<P, width> row;
        row.load(M + 16 * a);
        for (std::size_t i = 0; i < count; ++i) row.add_multiple(coefficients + 16 * i, coefficients[16 * i + a]);
        row.store(M + 16 * a);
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
void pair_forms(const double* factors, const double* M, const int* a_of, const int* b_of, const int* place,
                const bool* doubled, int pairs, int places, double* N)
{
    for (int q = 0; q < 24 * places; ++q) N[q] = 0.0;
    for (int ab = 0; ab < pairs; ++ab) {
        const double* fa = factors + 24 * a_of[ab];
        const double* fb = factors + 24 * b_of[ab];
        const typename P::type moment = P::splat(M[16 * a_of[ab] + b_of[ab]]);
        double* row = N + 24 * place[ab];
        DRIVEFIT_UNROLLED
        for (int k = 0; k < 24; k += P::lanes) {
            const typename P::type v =
                P::mul(P::mul(P::load_unaligned(fa + k), P::load_unaligned(fb + k)), moment);
            typename P::type sum = P::add(P::load_unaligned(row + k), v);
            if (doubled[ab]) sum = P::add(sum, v);
            P::store_unaligned(row + k, sum);
        }
    }
}

template <class P>
void value_costs(const double* N, const double* p, int terms, double* costs)
{
    entries_block<P, 16> sum;
    sum.zero();
    for (int t = 0; t < terms; ++t) sum.add_multiple(p + 16 * t, N[t]);
    sum.store(costs);
}

template <class P>
void quartic_costs(const double* q, const double* t, double* costs)
{
    const typename P::type q0 = P::splat(q[0]), q1 = P::splat(q[1]), q2 = P::splat(q[2]), q3 = P::splat(q[3]),
                           q4 = P::splat(q[4]);
    DRIVEFIT_UNROLLED
    for (int l = 0; l < 24; l += P::lanes) {
        const typename P::type x = P::load_unaligned(t + l);
        typename P::type c = P::add(P::mul(q4, x), q3);
        c = P::add(P::mul(c, x), q2);
        c = P::add(P::mul(c, x), q1);
        c = P::add(P::mul(c, x), q0);
        P::store_unaligned(costs + l, c);
    }
}

template <class P>
residual_kernels residual_kernels_of()
{
    return {residuals_at<P, 8>, residuals_at<P, 16>, normal_sums<P, 8>, normal_sums<P, 16>,
            normal_sums<P, 16, 16>, moments<P>, pair_forms<P>, value_costs<P>, quartic_costs<P>};
}

}  // namespace

}  // namespace drivefit::optimize
