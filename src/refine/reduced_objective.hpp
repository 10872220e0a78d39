// The refinement's objective: the cost of seven amplitude differences over
// the reduced model.
#pragma once

#include "host/host.hpp"
#include "refine/difference_reduction.hpp"
#include "refine/reduced_model.hpp"

namespace drivefit {

// Sum over the stored beads of 1e24 ((x' Rx_k x - Fx_k)^2 + (x' Ry_k x -
// offset - Fy_k)^2). Runs the fast kernels on the model's packed copy, with
// the bits, checks and errors of the straightforward loop.
double obj_diff2_persistent(const call_context& ctx, const reduced_model& model,
                            const difference_vector& x);

// The straightforward loop: the reference the fast one is tested against.
double obj_diff2_persistent_reference(const call_context& ctx, const reduced_model& model,
                                      const difference_vector& x);

}  // namespace drivefit
