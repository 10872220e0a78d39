// level_search: [amplitudes, cost] = level_search(amplitudes, Px, Fx, Py, Fy)
#include "anneal/anneal_amplitudes.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/gateway.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

gateway::plugin_record record = {
    true, false, 0x2014A, nullptr, "anneal_amplitudes", nullptr, false,
    {0x6C657665u, 0x6C736561u, 0x72636801u, 0x00000001u}, nullptr,
};

constexpr error_site header_site{1, 1, "_coder_anneal_amplitudes_api", nullptr};

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    const double* start = gateway::fixed_vector_argument(ctx, {"amplitudes"}, args[0], 8);
    gateway::view_force_stack(ctx, {"Px"}, args[1], headers.px);
    gateway::view_target_vector(ctx, {"Fx"}, args[2], headers.fx);
    gateway::view_force_stack(ctx, {"Py"}, args[3], headers.py);
    gateway::view_target_vector(ctx, {"Fy"}, args[4], headers.fy);

    double cost = 0.0;
    anneal_amplitudes(ctx, start, headers.px, headers.fx, headers.py, headers.fy, result, &cost);

    slots[0] = gateway::column_result(result, 8);
    slots[1] = mxCreateDoubleScalar(cost);
    headers.release();
}

void exit_forwarder();

const gateway::plugin level_search_plugin = {
    &record, gateway::generation::newer, 5, 2, argument_layer, nullptr, nullptr, exit_forwarder,
};

}  // namespace

DRIVEFIT_EXPORT void anneal_amplitudes_initialize(gateway::plugin_record*)
{
    gateway::initialize(level_search_plugin);
}

DRIVEFIT_EXPORT void anneal_amplitudes_terminate() { gateway::terminate(level_search_plugin); }

DRIVEFIT_EXPORT void anneal_amplitudes_atexit() { gateway::at_exit(level_search_plugin); }

namespace {
void exit_forwarder() { anneal_amplitudes_atexit(); }
}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(level_search_plugin, nlhs, plhs, nrhs, prhs);
}

DRIVEFIT_EXPORT mxArray* emlrtMexFcnProperties()
{
    return properties::build_function_properties(properties::level_search_properties);
}
