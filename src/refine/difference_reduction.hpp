// The reduction of a bead's force matrices to the seven differences between
// consecutive amplitudes: R = D' B D, B the amplitude block of the bead.
#pragma once

#include <array>
#include <cstdint>

#include "core/dyn_array.hpp"
#include "host/host.hpp"

namespace drivefit {

inline constexpr int difference_count = 7;

// Seven amplitude differences d(j) = u(j + 1) - u(j).
using difference_vector = std::array<double, difference_count>;

// D, 8 x 7 column-major: D(a, j) = 1 when a > j, so u = D d holds eight
// amplitudes with u(1) = 0 and u(a) = d(1) + ... + d(a - 1).
extern const std::int8_t difference_basis[8 * difference_count];
// D', 7 x 8 column-major.
extern const std::int8_t difference_basis_transposed[difference_count * 8];

// The two checks of one reduced bead: its index against the force stack's
// first extent, then against the reduced stack's.
struct reduce_sites {
    bounds_site source;
    bounds_site target;
};

// Sets target's extents to n x 7 x 7 (growing its storage, or the error
// at storage_site) and zeroes it.
void size_reduced_stack(const call_context& ctx, dyn_array* target, std::int32_t n,
                        const error_site& storage_site);

// target(k, :, :) := D' B D, B the upper-left 8 x 8 block of bead k of p.
// Every product is formed, so a non-finite entry anywhere in the block makes
// the whole reduced matrix non-finite.
void reduce_bead(const call_context& ctx, const force_stack* p, std::int32_t k,
                 dyn_array* target, const reduce_sites& sites);

// The reduced matrices of beads 1 ... n of p, into target (n x 7 x 7).
void reduce_stack(const call_context& ctx, const force_stack* p, std::int32_t n,
                  dyn_array* target, const reduce_sites& sites, const error_site& storage_site);

// The reduced matrix R = D' B D of an amplitude block B (B(a, c) at a + 8c)
// into r (R(i, j) at i + 7j), every product formed and summed from 0.0 in
// increasing index: a non-finite entry anywhere in B spoils all of R.
void reduce_amplitude_block_reference(const double* b, double* r);
// The same bits, skipping the products that cannot change a sum.
void reduce_amplitude_block(const double* b, double* r);

}  // namespace drivefit
