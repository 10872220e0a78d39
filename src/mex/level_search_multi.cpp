// level_search_multi: amplitudes = level_search_multi(P_x, Fx_, P_y, Fy_)
#include "anneal/anneal_amplitudes_multistart.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/gateway.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

gateway::plugin_record record = {
    true, false, 0x2014A, nullptr, "anneal_amplitudes_multistart", nullptr, false,
    {0x6C657665u, 0x6C6D756Cu, 0x74697301u, 0x00000001u}, nullptr,
};

constexpr error_site header_site{1, 1, "_coder_anneal_amplitudes_multistart_api", nullptr};

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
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

    slots[0] = gateway::column_result(result, 8);
    headers.release();
}

void exit_forwarder();

const gateway::plugin level_search_multi_plugin = {
    &record, gateway::generation::newer, 4, 1, argument_layer, nullptr, nullptr, exit_forwarder,
};

}  // namespace

DRIVEFIT_EXPORT void anneal_amplitudes_multistart_initialize(gateway::plugin_record*)
{
    gateway::initialize(level_search_multi_plugin);
}

DRIVEFIT_EXPORT void anneal_amplitudes_multistart_terminate()
{
    gateway::terminate(level_search_multi_plugin);
}

DRIVEFIT_EXPORT void anneal_amplitudes_multistart_atexit()
{
    gateway::at_exit(level_search_multi_plugin);
}

namespace {
void exit_forwarder() { anneal_amplitudes_multistart_atexit(); }
}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(level_search_multi_plugin, nlhs, plhs, nrhs, prhs);
}

DRIVEFIT_EXPORT mxArray* emlrtMexFcnProperties()
{
    return properties::build_function_properties(properties::level_search_multi_properties);
}
