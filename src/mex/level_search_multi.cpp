// level_search_multi: amplitudes = level_search_multi(P_x, Fx_, P_y, Fy_)
#include "anneal/anneal_amplitudes_multistart.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "_coder_anneal_amplitudes_multistart_api", nullptr};

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    // MATLAB reclaims mxMalloc memory when a MEX call ends in an error, so an exception thrown
    // below needs no mxFree here.
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    gateway::view_force_stack(ctx, {"P_x"}, args[0], headers.px);
    gateway::view_target_vector(ctx, {"Fx_"}, args[1], headers.fx);
    // P_y's second extent is checked per bead, against the drive vector.
    gateway::view_force_stack(ctx, {"P_y"}, args[2], headers.py, true);
    gateway::view_target_vector(ctx, {"Fy_"}, args[3], headers.fy);

    anneal_amplitudes_multistart(ctx, headers.px, headers.fx, headers.py, headers.fy, result);

    // Only slot 0 is filled; the other three stay null, which destroy skips.
    slots[0] = gateway::column_result(result, 8);
    headers.release();
}

}  // namespace

// With max_outputs at 1, asking for two outputs raises an error before the layer runs, while
// asking for none still returns slot 0, because run counts nlhs 0 as 1.
DRIVEFIT_PLUGIN(anneal_amplitudes_multistart, newer, properties::level_search_multi_properties,
                4, 1, argument_layer);
