// angle_search: [phases, cost] = angle_search(ampl, phases, Px, Fx, Py, Fy)
#include "anneal/anneal_phases.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/gateway.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

gateway::plugin_record record = {
    true, false, 0x2013A, nullptr, "anneal_phases", nullptr, false,
    {0x616E676Cu, 0x65736561u, 0x72636801u, 0x00000001u}, nullptr,
};

constexpr error_site header_site{1, 1, "anneal_phases_api", nullptr};

// The older generation: ctx is the root state itself.
void argument_layer(const call_context& root, const mxArray* const* args, mxArray** slots)
{
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(root);
    headers.create(root, header_site);

    const double ampl = gateway::scalar_argument(root, {"ampl"}, args[0]);
    const double* start = gateway::fixed_vector_argument(root, {"phases"}, args[1], 8);
    gateway::view_force_stack(root, {"Px"}, args[2], headers.px);
    gateway::view_target_vector(root, {"Fx"}, args[3], headers.fx);
    gateway::view_force_stack(root, {"Py"}, args[4], headers.py);
    gateway::view_target_vector(root, {"Fy"}, args[5], headers.fy);

    double cost = 0.0;
    anneal_phases(root, ampl, start, headers.px, headers.fx, headers.py, headers.fy, result, &cost);

    slots[0] = gateway::column_result(result, 8);
    slots[1] = mxCreateDoubleScalar(cost);
    headers.release();
}

void exit_routine();

const gateway::plugin angle_search_plugin = {
    &record, gateway::generation::older, 6, 2, argument_layer, nullptr, nullptr, exit_routine,
};

// Internal: this generation exports no _atexit.
void exit_routine() { gateway::at_exit(angle_search_plugin); }

}  // namespace

DRIVEFIT_EXPORT void anneal_phases_initialize(gateway::plugin_record*)
{
    gateway::initialize(angle_search_plugin);
}

DRIVEFIT_EXPORT void anneal_phases_terminate() { gateway::terminate(angle_search_plugin); }

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(angle_search_plugin, nlhs, plhs, nrhs, prhs);
}

DRIVEFIT_EXPORT mxArray* emlrtMexFcnProperties()
{
    return properties::build_function_properties(properties::angle_search_properties);
}
