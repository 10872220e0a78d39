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
#include "host/uniform_source.hpp"

namespace drivefit::optimize {

// Raises "drivefit:invalidOption" naming the first option out of range.
void check_options(const call_context& ctx, optimize_kind kind, const optimize_options& opts);
// Raises "drivefit:invalidOption" naming "start" unless the setting is one
// of the kind: finite, in its box, on its lattice, keeping opts' A d <= b.
void check_start(const call_context& ctx, optimize_kind kind, const setting8& start,
                 const optimize_options& opts);

// Finds the setting. Each start takes eight uniforms from `uniforms` (the
// host stream unless another source is given), all of them drawn in one
// piece before the first start runs (starts x 8 in all, in start order) and
// after every argument was checked. Without a time limit the result depends
// only on the model, the options other than threads, and the uniforms.
optimize_result drive_optimize(const call_context& ctx, const force_model& model,
                               optimize_kind kind, const optimize_options& opts,
                               const uniform_source& uniforms = uniform_source());

// The drive vector of a setting of the given kind.
drive_vector drive_of(optimize_kind kind, const setting8& setting, double amplitude);

}  // namespace drivefit::optimize
