// A test-only plug-in around the refinement's constrained search:
//   r = refine_probe(x0, P_x, Fx_, P_y, Fy_, A, b)
// stores the reduced model of the force stacks, then refines the seven
// differences x0 within [0 or -20, 20] and A x <= b, so that a test can meet
// the search, and its infeasible-start error, inside the interpreter.
#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/gateway.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/reduced_model.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "refine_probe", nullptr};
constexpr std::int8_t lower_bounds[7] = {0, -20, -20, -20, -20, -20, -20};

reduced_model model;  // as level_search_polish keeps it: for as long as loaded

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    auto* result = static_cast<double*>(mxMalloc(7 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    const double* start = gateway::fixed_vector_argument(ctx, {"x0"}, args[0], 7);
    gateway::view_force_stack(ctx, {"P_x"}, args[1], headers.px);
    gateway::view_target_vector(ctx, {"Fx_"}, args[2], headers.fx);
    gateway::view_force_stack(ctx, {"P_y"}, args[3], headers.py);
    gateway::view_target_vector(ctx, {"Fy_"}, args[4], headers.fy);
    const double* A = gateway::fixed_matrix_argument(ctx, {"A"}, args[5], 57, 7);
    const double* b = gateway::fixed_vector_argument(ctx, {"b"}, args[6], 57);

    model.store(ctx, headers.px, headers.fx, headers.py, headers.fy);
    difference_vector x0;
    for (int j = 0; j < 7; ++j) x0[j] = start[j];
    difference_vector r;
    fminsearchcon(ctx, model, x0, lower_bounds, A, b, r);
    for (int j = 0; j < 7; ++j) result[j] = r[j];
    slots[0] = gateway::column_result(result, 7);

    headers.release();
}

void create_storage(const call_context& ctx) { model.create(ctx); }
void release_storage(const call_context&) { model.release(); }
const gateway::plugin probe_plugin = {"refine_probe", 7, 1, argument_layer, create_storage, release_storage};

}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(probe_plugin, nlhs, plhs, nrhs, prhs);
}
