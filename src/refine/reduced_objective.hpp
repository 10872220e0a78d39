// The reduced force model: every bead's matrices over the seven differences
// between consecutive amplitudes, kept from the driver to the objective.
//
// The simplex search hands its objective nothing but the seven variables, so
// the reduced model lives in plug-in-wide storage that outlives each call:
// created at the first call after loading, replaced by store_saved in every
// call, released at exit.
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

// Sets target's extents to n x 7 x 7 (growing its storage) and zeroes it.
void size_reduced_stack(const call_context& ctx, dyn_array* target, std::int32_t n);

// target(k, :, :) := D' B D, B the upper-left 8 x 8 block of bead k of p.
// Every product is formed, so a non-finite entry anywhere in the block makes
// the whole reduced matrix non-finite.
void reduce_bead(const call_context& ctx, const force_stack* p, std::int32_t k,
                 dyn_array* target, const reduce_sites& sites);

// The reduced matrices of beads 1 ... n of p, into target (n x 7 x 7).
void reduce_stack(const call_context& ctx, const force_stack* p, std::int32_t n,
                  dyn_array* target, const reduce_sites& sites);

// --- The plug-in-wide reduced model ---

// Creates the four empty arrays (Fy_saved, Fx_saved, Py_saved, Px_saved) and
// marks them empty. Arrays that already exist are kept.
void create_saved(const call_context& ctx);

// Releases Fy_saved, Fx_saved, Py_saved, Px_saved, in that order.
void release_saved();

// Replaces the storage with the reduced stacks of beads 1 ... N (N the length
// of fx) and copies of both target vectors.
void store_saved(const call_context& ctx, const force_stack* px, const target_vector* fx,
                 const force_stack* py, const target_vector* fy);

// Sum over the stored beads of 1e24 ((x' Rx_k x - Fx_k)^2 + (x' Ry_k x -
// offset - Fy_k)^2). With nothing stored it first installs one zero bead.
// Runs the fast kernels on a packed copy of the storage (made by store_saved),
// with the bits, checks and errors of the straightforward loop.
double obj_diff2_persistent(const call_context& ctx, const difference_vector& x);

// The straightforward loop: the reference the fast one is tested against.
double obj_diff2_persistent_reference(const call_context& ctx, const difference_vector& x);

// Read access to the storage (null arrays before create_saved).
struct saved_model {
    const dyn_array* px;
    const dyn_array* py;
    const dyn_array* fx;
    const dyn_array* fy;
    bool not_empty;
};
saved_model saved();

}  // namespace drivefit
