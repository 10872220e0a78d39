// level_search_polish: amplitudes = level_search_polish(P_x, Fx_, P_y, Fy_, A, b)
#include <omp.h>

#include "core/dyn_array.hpp"
#include "mex/arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "mex/properties/plugin_properties.hpp"
#include "refine/anneal_amplitudes_multistart_refinement.hpp"
#include "refine/fminsearchcon.hpp"

using namespace drivefit;

namespace {

constexpr error_site header_site{1, 1, "_coder_anneal_amplitudes_multistart_refinement_api",
                                 nullptr};

// The plug-in's two locks. They exist only while a call's argument layer
// runs, the only place with parallel regions; run_lock is taken by the
// locker alone, run_nest_lock by nothing.
omp_lock_t run_lock;
omp_nest_lock_t run_nest_lock;

// Initialised on entry and destroyed exactly once on every way out of the
// argument layer: the normal return, an error raised in a parallel region or
// anywhere else, and the interpreter's own exceptions (Ctrl-C), all of which
// unwind through here.
class run_locks {
public:
    run_locks()
    {
        omp_init_lock(&run_lock);
        omp_init_nest_lock(&run_nest_lock);
    }
    ~run_locks()
    {
        omp_destroy_lock(&run_lock);
        omp_destroy_nest_lock(&run_nest_lock);
    }
    run_locks(const run_locks&) = delete;
    run_locks& operator=(const run_locks&) = delete;
};

// What the threads of a region do to the host's shared bookkeeping (keeping
// the error of a failed start) happens one thread at a time.
void locker(void (*routine)(void* data), void* data)
{
    omp_set_lock(&run_lock);
    routine(data);
    omp_unset_lock(&run_lock);
}

// The team's streams and the reduced model, plug-in-wide: the streams
// continue from call to call until the plug-in is unloaded.
polish_state plugin_state;

// Once per load: the streams seeded 1 ... 4, then the reduced model.
void one_time_init(const call_context& ctx)
{
    plugin_state.streams = team_streams{};
    plugin_state.model.create(ctx);
}

void exit_work(const call_context&) { plugin_state.model.release(); }

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    const run_locks locks;
    auto* result = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    gateway::view_force_stack(ctx, {"P_x"}, args[0], headers.px);
    gateway::view_target_vector(ctx, {"Fx_"}, args[1], headers.fx);
    gateway::view_force_stack(ctx, {"P_y"}, args[2], headers.py);
    gateway::view_target_vector(ctx, {"Fy_"}, args[3], headers.fy);
    const double* A =
        gateway::fixed_matrix_argument(ctx, {"A"}, args[4], constraint_count, difference_count);
    const double* b = gateway::fixed_vector_argument(ctx, {"b"}, args[5], constraint_count);

    anneal_amplitudes_multistart_refinement(ctx, plugin_state, headers.px, headers.fx, headers.py,
                                            headers.fy, A, b, result);

    slots[0] = gateway::column_result(result, 8);
    headers.release();
}

}  // namespace

DRIVEFIT_PLUGIN(anneal_amplitudes_multistart_refinement, newer,
                properties::level_search_polish_properties, 6, 1, argument_layer, one_time_init,
                exit_work, locker);
