// level_search: [amplitudes, cost] = level_search(amplitudes, Px, Fx, Py, Fy)
#include "anneal/anneal_amplitudes.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "_coder_anneal_amplitudes_api", nullptr};

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    // By now run has refused any count but five, so args[0] to args[4] are all filled.
    const double* start = gateway::fixed_vector_argument(ctx, {"amplitudes"}, args[0], 8);
    gateway::view_force_stack(ctx, {"Px"}, args[1], headers.px);
    gateway::view_target_vector(ctx, {"Fx"}, args[2], headers.fx);
    gateway::view_force_stack(ctx, {"Py"}, args[3], headers.py);
    gateway::view_target_vector(ctx, {"Fy"}, args[4], headers.fy);

    double cost = 0.0;
    anneal_amplitudes(ctx, start, headers.px, headers.fx, headers.py, headers.fy, result, &cost);

    slots[0] = gateway::column_result(result, 8);
    // The cost is stored even when the caller asks for one output: hand_over passes on max(nlhs,
    // 1) slots and destroys the rest.
    slots[1] = mxCreateDoubleScalar(cost);
    headers.release();
}

}  // namespace

// 5 and 2 become input_count and max_outputs. max_inputs stays 0, so run takes the larger of 0 and
// 5 as its upper limit and accepts exactly five arguments.
DRIVEFIT_PLUGIN(anneal_amplitudes, newer, properties::level_search_properties,
                5, 2, argument_layer);
