// angle_search: [phases, cost] = angle_search(ampl, phases, Px, Fx, Py, Fy)
#include "anneal/anneal_phases.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "anneal_phases_api", nullptr};

// The older generation: ctx is the root state itself.
void argument_layer(const call_context& root, const mxArray* const* args, mxArray** slots)
{
    // Taken from mxMalloc because column_result hands this very buffer to the output array without
    // copying it.
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    // Opened before the headers are created, since create registers each of them for release
    // should a later check or the search raise an error.
    release_scope scope(root);
    headers.create(root, header_site);

    const double ampl = gateway::scalar_argument(root, {"ampl"}, args[0]);
    // Points into the caller's own array, so the starting phases are only read; the search writes
    // its answer to the separate result buffer.
    const double* start = gateway::fixed_vector_argument(root, {"phases"}, args[1], 8);
    gateway::view_force_stack(root, {"Px"}, args[2], headers.px);
    gateway::view_target_vector(root, {"Fx"}, args[3], headers.fx);
    gateway::view_force_stack(root, {"Py"}, args[4], headers.py);
    gateway::view_target_vector(root, {"Fy"}, args[5], headers.fy);

    double cost = 0.0;
    anneal_phases(root, ampl, start, headers.px, headers.fx, headers.py, headers.fy, result, &cost);

    slots[0] = gateway::column_result(result, 8);
    slots[1] = mxCreateDoubleScalar(cost);
    // The normal path releases the headers itself. They only view the arguments, and the outputs
    // hold nothing of them.
    headers.release();
}

}  // namespace

DRIVEFIT_PLUGIN(anneal_phases, older, properties::angle_search_properties,
                6, 2, argument_layer);
