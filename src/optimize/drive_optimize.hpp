// drive_optimize on a force model of the numerical code: the search itself.
// Its kinds, options and result are public (<drivefit/drive_optimize.hpp>).
//
// Multistart damped Newton (Levenberg-Marquardt) on the exact residuals of
// the cost (each force is a quadratic form, so its derivatives are exact),
// then, for the discrete kinds, rounding to the lattice and exhaustive one-
// and two-channel sweeps. Every cost it reports is the cost the searches
// minimise, computed by the same exact kernels.
#pragma once

#include <drivefit/drive_optimize.hpp>

#include "core/force_model.hpp"
#include "host/host.hpp"

namespace drivefit::optimize {

// Raises "drivefit:invalidOption" naming the first option out of range.
void check_options(const call_context& ctx, optimize_kind kind, const optimize_options& opts);

// Finds the setting. Each start takes eight uniforms from the host stream,
// all of them drawn before the first start runs (starts x 8 in all, in start
// order). Without a time limit the result depends only on the model, the
// options other than threads, and the stream.
optimize_result drive_optimize(const call_context& ctx, const force_model& model,
                               optimize_kind kind, const optimize_options& opts);

// The drive vector of a setting of the given kind.
drive_vector drive_of(optimize_kind kind, const setting8& setting, double amplitude);

}  // namespace drivefit::optimize
