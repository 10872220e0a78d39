// angle_search_multi: phases = angle_search_multi(P_x, Fx_, P_y, Fy_)
#include "anneal/anneal_phases_multistart.hpp"
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "mex/properties/plugin_properties.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "anneal_phases_multistart_api", nullptr};

// The older generation: ctx is the root state itself.
void argument_layer(const call_context& root, const mxArray* const* args, mxArray** slots)
{
    // The eight phases are written straight into host memory, which column_result later makes the
    // data of the output array.
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(root);
    headers.create(root, header_site);

    // The name given with each argument is the one a type error reports, so these follow the
    // spelling of the call's own signature.
    gateway::view_force_stack(root, {"P_x"}, args[0], headers.px);
    gateway::view_target_vector(root, {"Fx_"}, args[1], headers.fx);
    gateway::view_force_stack(root, {"P_y"}, args[2], headers.py);
    gateway::view_target_vector(root, {"Fy_"}, args[3], headers.fy);

    anneal_phases_multistart(root, headers.px, headers.fx, headers.py, headers.fy, result);

    // From here on the array owns the buffer, so it must be neither freed nor reused here.
    slots[0] = gateway::column_result(result, 8);
    headers.release();
}

}  // namespace

DRIVEFIT_PLUGIN(anneal_phases_multistart, older, properties::angle_search_multi_properties,
                4, 1, argument_layer);
