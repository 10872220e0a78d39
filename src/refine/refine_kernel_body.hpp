// The refinement's kernels written once over a packet type (core/packets.hpp);
// their operands need no alignment. Everything here has internal linkage:
// the AVX unit includes it too, and nothing it instantiates may leave that
// unit.
#pragma once

#include "core/form_kernels.hpp"  // DRIVEFIT_UNROLLED
#include "refine/refine_kernels.hpp"

namespace drivefit {

namespace {

// Tests 12 rows at a time, five blocks in all, adding the columns in order from zero so that each
// lane rounds as the scalar row sum does.
template <class P>
bool violates_padded_rows(const double* x, const double* A, const double* b)
{
    constexpr int padded = padded_constraint_count;
    constexpr int block = 12;  // rows in registers at a time
    constexpr int packets = block / P::lanes;
    static_assert(padded % block == 0 && block % P::lanes == 0);
    for (int first = 0; first < padded; first += block) {
        typename P::type s[packets];
        DRIVEFIT_UNROLLED for (auto& p : s) p = P::zero();
        DRIVEFIT_UNROLLED for (int j = 0; j < 7; ++j) {
            const typename P::type xj = P::splat(x[j]);
            const double* column = A + first + padded * j;
            DRIVEFIT_UNROLLED for (int p = 0; p < packets; ++p)
                s[p] = P::add(s[p], P::mul(xj, P::load_unaligned(column + P::lanes * p)));
        }
        // The comparison is strict, so a row that meets its bound exactly passes. The plain |
        // compares every packet of the block without branching; the one branch follows per block.
        bool violated = false;
        DRIVEFIT_UNROLLED for (int p = 0; p < packets; ++p)
            violated = violated | P::any_greater(s[p], P::load_unaligned(b + first + P::lanes * p));
        if (violated) return true;  // the later rows cannot change the answer
    }
    return false;
}

// Evaluates the x matrices, then the y matrices, of four beads, one bead per lane, leaving the x
// forms in out[0..3] and the y forms in out[4..7].
template <class P>
void reduced_group_forms(const double* group, const double* x, double* out)
{
    constexpr int n = 7;
    constexpr int packets = group_beads / P::lanes;
    static_assert(group_beads % P::lanes == 0);
    DRIVEFIT_UNROLLED for (int c = 0; c < 2; ++c) {
        const double* q = group + c * n * n * group_beads;
        typename P::type s[packets];
        DRIVEFIT_UNROLLED for (auto& p : s) p = P::zero();
        DRIVEFIT_UNROLLED for (int l = 0; l < n; ++l) {
            typename P::type t[packets];
            DRIVEFIT_UNROLLED for (auto& p : t) p = P::zero();
            DRIVEFIT_UNROLLED for (int i = 0; i < n; ++i) {
                const typename P::type xi = P::splat(x[i]);
                // Matches the order pack writes: i = 2, l = 3 starts at (14 + 3) * 4 = 68, and the
                // next row lies 28 doubles further.
                const double* entry = q + (n * i + l) * group_beads;
                DRIVEFIT_UNROLLED for (int p = 0; p < packets; ++p)
                    t[p] = P::add(t[p], P::mul(xi, P::load_unaligned(entry + P::lanes * p)));
            }
            // x(l) multiplies the finished column sum; distributing it over the terms would round
            // differently and break bit equality with the plain loop.
            const typename P::type xl = P::splat(x[l]);
            DRIVEFIT_UNROLLED for (int p = 0; p < packets; ++p) s[p] = P::add(s[p], P::mul(t[p], xl));
        }
        DRIVEFIT_UNROLLED for (int p = 0; p < packets; ++p)
            P::store_unaligned(out + c * group_beads + P::lanes * p, s[p]);
    }
}

template <class P>
constexpr refine_kernels refine_kernels_of()
{
    return {violates_padded_rows<P>, reduced_group_forms<P>};
}

}  // namespace

}  // namespace drivefit
