// angle_search_multi: phases = angle_search_multi(P_x, Fx_, P_y, Fy_)
#include "anneal/anneal_phases_multistart.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/gateway.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

gateway::plugin_record record = {
    true, false, 0x2013A, nullptr, "anneal_phases_multistart", nullptr, false,
    {0x616E676Cu, 0x656D756Cu, 0x74693401u, 0x00000001u}, nullptr,
};

constexpr error_site header_site{1, 1, "anneal_phases_multistart_api", nullptr};

// The older generation: ctx is the root state itself.
void argument_layer(const call_context& root, const mxArray* const* args, mxArray** slots)
{
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(root);
    headers.create(root, header_site);

    gateway::view_force_stack(root, {"P_x"}, args[0], headers.px);
    gateway::view_target_vector(root, {"Fx_"}, args[1], headers.fx);
    gateway::view_force_stack(root, {"P_y"}, args[2], headers.py);
    gateway::view_target_vector(root, {"Fy_"}, args[3], headers.fy);

    anneal_phases_multistart(root, headers.px, headers.fx, headers.py, headers.fy, result);

    slots[0] = gateway::column_result(result, 8);
    headers.release();
}

void exit_routine();

const gateway::plugin angle_search_multi_plugin = {
    &record, gateway::generation::older, 4, 1, argument_layer, nullptr, nullptr, exit_routine,
};

// Internal: this generation exports no _atexit.
void exit_routine() { gateway::at_exit(angle_search_multi_plugin); }

}  // namespace

DRIVEFIT_EXPORT void anneal_phases_multistart_initialize(gateway::plugin_record*)
{
    gateway::initialize(angle_search_multi_plugin);
}

DRIVEFIT_EXPORT void anneal_phases_multistart_terminate()
{
    gateway::terminate(angle_search_multi_plugin);
}

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(angle_search_multi_plugin, nlhs, plhs, nrhs, prhs);
}

DRIVEFIT_EXPORT mxArray* emlrtMexFcnProperties()
{
    return properties::build_function_properties(properties::angle_search_multi_properties);
}
