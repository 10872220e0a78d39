// The vector kernels of the refinement, on each vector unit: the row test
// of A x <= b and the reduced objective's 7 x 7 forms of four beads at once.
// Every path forms the sums of the straightforward loops in their order,
// lane by lane, so every path gives their bits; the choice is only a matter
// of speed, made once at run time.
#pragma once

#include "core/simd_path.hpp"

namespace drivefit {

// The rows of A x <= b padded to a multiple of every vector width with rows
// 0 x <= 0, which no x violates (0 times Inf or NaN is NaN, and NaN violates
// nothing).
inline constexpr int padded_constraint_count = 60;

// A group of reduced beads: for the x then the y matrix, entry (i, l) of four
// beads side by side, group[4 (49 c + 7 i + l) + j] = Q_c of bead j at (i, l),
// 0-based. Each lane forms t_l = 0 + x(1) Q(1, l) + ... + x(7) Q(7, l) per
// column l, then s = 0 + t_1 x(1) + ... + t_7 x(7): the sums of the
// straightforward loop, four independent forms filling the vector units
// where one form's chain of adds would leave them idle.
inline constexpr int group_beads = 4;
inline constexpr int group_entries = 2 * 7 * 7 * group_beads;

struct refine_kernels {
    // Whether the seven values x violate a row of A (column-major,
    // padded_constraint_count rows) x <= b: each row's sum 0 + x(1) A(i, 1) +
    // ... + x(7) A(i, 7) against b(i).
    bool (*violates_rows)(const double* x, const double* A, const double* b);
    // out[j] = x' Qx_j x and out[4 + j] = x' Qy_j x for the beads j of a group.
    void (*group_forms)(const double* group, const double* x, double* out);
};

extern const refine_kernels scalar_refine_kernels;
extern const refine_kernels sse2_refine_kernels;  // x86-64 only
extern const refine_kernels avx_refine_kernels;   // only where refine_avx_kernels_built
extern const bool refine_avx_kernels_built;

// The kernels of `path`, or of the widest available path below it.
const refine_kernels& refine_kernels_for(simd_path path);

}  // namespace drivefit
