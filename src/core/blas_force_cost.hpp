// The cost of a drive vector when the y-stack's second extent is known only
// at run time: the y-force goes through a general matrix product.
#pragma once

#include "core/force_model.hpp"
#include "host/host.hpp"

namespace drivefit {

// force_cost for a y-stack of N x s x 16 (s from 0 to 16). Per bead, in this
// order: the Py check; the row u'M of the bead's y-matrix through the BLAS
// dgemm; the Px check and the x-force; the Fx check and the x-error; the
// column product (u'M)u in index order; the Fy check and the y-error; the
// sum; the break check while an interrupt is pending. A slice whose inner
// dimension is not 16 raises "Coder:MATLAB:innerdim", or
// "Coder:toolbox:mtimes_noDynamicScalarExpansion" where the operand is a
// scalar (s = 1 leaves a 16 x 1 column, scalar at the column product), through
// the host's "message" and "error". With a BLAS that adds in index order, as
// the reference BLAS linked here does, the result equals force_cost bit for
// bit.
double blas_force_cost(const call_context& ctx, const drive_vector& u, const force_model& model,
                       double y_offset, const cost_sites& sites);

}  // namespace drivefit
