#include "refine/parallel_loop.hpp"

#include <omp.h>

#include "refine/logical_team.hpp"

namespace drivefit {

namespace {

// One logical thread's block of iterations, in order. A failed iteration
// skips the rest of its block; the other logical threads go on with theirs.
void run_block(parallel_region& region, const call_context& thread_ctx, iteration_block block,
               const loop_body& body)
{
    for (std::int32_t i = block.first; i <= block.last; ++i) {
        const bool done = region.run_iteration(thread_ctx, i, [&] {
            body(thread_ctx, i);
            if (interrupt_requested()) break_check(thread_ctx);
        });
        if (!done) return;
    }
}

// The logical threads that one of `carriers` operating-system threads runs:
// its own number, then every carriers-th one after it, each under its own
// number. The opener is carrier 0 and so always runs logical thread 0.
void run_logical_threads(parallel_region& region, const call_context& thread_ctx, int carrier,
                         int carriers, int team, std::int32_t first, std::int32_t last,
                         const loop_body& body)
{
    for (int t = carrier; t < team; t += carriers) {
        const logical_thread_scope as(t, team);
        run_block(region, thread_ctx, static_block(t, team, first, last), body);
    }
}

}  // namespace

void parallel_loop(const call_context& ctx, int requested_threads, std::int32_t first,
                   std::int32_t last, loop_body body, loop_end end)
{
    const int team = logical_team_size(requested_threads);
    parallel_region region(ctx);
    if (team == 1 || !pool_usable()) {
        // No thread is asked for: the opener carries the whole team.
        region.run_thread([&](const call_context& thread_ctx) {
            run_logical_threads(region, thread_ctx, 0, 1, team, first, last, body);
        });
    } else {
        const bool wait_for_team = end == loop_end::barrier && first <= last;
        note_pool_started();
#pragma omp parallel num_threads(team)
        {
            const int carrier = omp_get_thread_num();
            const int carriers = omp_get_num_threads();
            region.run_thread([&](const call_context& thread_ctx) {
                run_logical_threads(region, thread_ctx, carrier, carriers, team, first, last,
                                    body);
            });
            if (wait_for_team) {
#pragma omp barrier
            }
        }
    }
    region.raise_kept_error();
}

int processor_count() { return omp_get_num_procs(); }
int max_team_size() { return omp_get_max_threads(); }
bool inside_parallel() { return omp_in_parallel() != 0; }
int thread_number() { return logical_thread_number(); }
int current_team_size() { return logical_team_size_now(); }

}  // namespace drivefit
