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
    dyn_array* px = nullptr;
    dyn_array* fx = nullptr;
    dyn_array* py = nullptr;
    dyn_array* fy = nullptr;
    release_scope scope(root);
    dyn_array_create(root, &px, 3, header_site, true);
    dyn_array_create(root, &fx, 1, header_site, true);
    dyn_array_create(root, &py, 3, header_site, true);
    dyn_array_create(root, &fy, 1, header_site, true);

    gateway::view_force_stack(root, {"P_x"}, args[0], px);
    gateway::view_target_vector(root, {"Fx_"}, args[1], fx);
    gateway::view_force_stack(root, {"P_y"}, args[2], py);
    gateway::view_target_vector(root, {"Fy_"}, args[3], fy);

    anneal_phases_multistart(root, px, fx, py, fy, result);

    slots[0] = gateway::column_result(result, 8);
    dyn_array_release(&fy);
    dyn_array_release(&py);
    dyn_array_release(&fx);
    dyn_array_release(&px);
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
