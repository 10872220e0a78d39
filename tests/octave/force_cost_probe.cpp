// A test-only plug-in, linked as level_search_multi is:
//   [c_blas, c_loop] = force_cost_probe(u, P_x, Fx_, P_y, Fy_)
// the cost of the 16-entry drive vector u with the multistart's BLAS y-force
// and with force_cost, so that a test can compare their bits inside an
// interpreter running on any BLAS.
#include "core/blas_force_cost.hpp"
#include "core/dyn_array.hpp"
#include "core/force_model.hpp"
#include "mex/arguments.hpp"
#include "mex/gateway.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "force_cost_probe", nullptr};
constexpr cost_sites sites = {
    {1, -1, 139, 42, "Px", "anneal_amplitudes", nullptr},
    {1, -1, 139, 56, "Fx", "anneal_amplitudes", nullptr},
    {1, -1, 140, 34, "Py", "anneal_amplitudes", nullptr},
    {1, -1, 140, 52, "Fy", "anneal_amplitudes", nullptr},
};

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    const double* entries = gateway::fixed_vector_argument(ctx, {"u"}, args[0], drive_length);
    gateway::view_force_stack(ctx, {"P_x"}, args[1], headers.px);
    gateway::view_target_vector(ctx, {"Fx_"}, args[2], headers.fx);
    gateway::view_force_stack(ctx, {"P_y"}, args[3], headers.py);
    gateway::view_target_vector(ctx, {"Fy_"}, args[4], headers.fy);

    drive_vector u;
    for (int i = 0; i < drive_length; ++i) u[i] = entries[i];
    const force_model model{headers.px, headers.fx, headers.py, headers.fy};
    slots[0] = mxCreateDoubleScalar(blas_force_cost(ctx, u, model, y_force_offset, sites));
    slots[1] = mxCreateDoubleScalar(force_cost(ctx, u, model, y_force_offset, sites));

    headers.release();
}

const gateway::plugin probe_plugin = {"force_cost_probe", 5, 2, argument_layer, nullptr, nullptr};

}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(probe_plugin, nlhs, plhs, nrhs, prhs);
}
