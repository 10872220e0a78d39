// The search's sums over residuals and lattice values, on each vector unit:
// the residual model's two passes, and the lattice screen's moments and
// costs of a channel's values. Vector lanes take entries side by side,
// never parts of one sum, so every unit gives the bits of the scalar loops:
// each entry of S_i u adds its columns' terms in column order, the form
// u'(S_i u) its entries' in entry order, every entry of J'J, J'r,
// sum_i r_i S_i and of the moments its residuals' terms in residual order,
// and each value's screened cost its terms in term order (a quartic's by
// Horner's rule). No fused
// multiply-add.
//
// This header is included by the AVX unit, which is compiled for a wider
// instruction set: it must declare, never define, anything with external
// linkage.
#pragma once

#include <cstddef>

#include "core/simd_path.hpp"

namespace drivefit::optimize {

// One model's forms: R forms of n x n entries (column-major, symmetric),
// their upper triangles column by column, and R targets.
struct residual_forms {
    const double* forms;
    const double* upper_forms;
    const double* targets;
    std::size_t count;
    double scale;             // of the residuals: r_i = scale (u' S_i u - t_i)
    double radians_per_step;  // of the phase kinds' drive
};

struct residual_kernels {
    // v = S_i u one after another, r, and the sum of the r_i^2.
    double (*residuals8)(const residual_forms& m, const double* u, double* v, double* r);
    double (*residuals16)(const residual_forms& m, const double* u, double* v, double* r);
    // From what those left: J'J (U x U, column-major), J'r, and the upper
    // triangle of sum_i r_i S_i, for U = 8 unknowns of 8 entries (the
    // amplitudes), 8 of 16 (the phases, each turning its channel's pair)
    // and 16 of 16 (the drive entries themselves).
    void (*normal_sums8)(const residual_forms& m, const double* u, const double* v, const double* r, double* JJ,
                         double* Jr, double* weighted);
    void (*normal_sums16)(const residual_forms& m, const double* u, const double* v, const double* r, double* JJ,
                          double* Jr, double* weighted);
    void (*normal_sums_drives)(const residual_forms& m, const double* u, const double* v, const double* r,
                               double* JJ, double* Jr, double* weighted);
    // M[16 a + b] += c_i[a] c_i[b] for a, b < D, residual by residual, from
    // coefficient rows c_i of 16, zero beyond D (M's entries b < a, and
    // beyond D up to the next of 4, 8 or 16, are left to the caller to
    // ignore).
    void (*moments)(const double* coefficients, std::size_t count, int D, double* M);
    // The small forms of a pair screen for 24 values k side by side: for
    // each (a, b) of pairs in order, v = (factors[24 a + k] factors[24 b + k])
    // M[16 a + b], added to N[24 place + k] (twice where doubled[ab]); N
    // starts at zero.
    void (*pair_forms)(const double* factors, const double* M, const int* a_of, const int* b_of,
                       const int* place, const bool* doubled, int pairs, int places, double* N);
    // costs[l] = sum_t N[t] p[16 t + l] for t < terms in order, l < 16.
    void (*value_costs)(const double* N, const double* p, int terms, double* costs);
    // costs[l] = (((q4 t_l + q3) t_l + q2) t_l + q1) t_l + q0 for l < 24.
    void (*quartic_costs)(const double* q, const double* t, double* costs);
};

// The kernels of `path`, or of the widest available path below it.
const residual_kernels& residual_kernels_for(simd_path path);

extern const bool avx_residual_kernels_built;
extern const residual_kernels avx_residual_kernels;

}  // namespace drivefit::optimize
