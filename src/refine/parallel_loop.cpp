#include "refine/parallel_loop.hpp"

#include <omp.h>

namespace drivefit {

namespace {

// Without a host that decides, a region gets the smaller of the request and
// the runtime's own limit.
int granted_team_size(int requested_threads)
{
    const int limit = omp_get_max_threads();
    const int granted = requested_threads < limit ? requested_threads : limit;
    return granted < 1 ? 1 : granted;
}

// One thread's share of the iterations. The work-sharing loop binds to the
// region that encloses the call; a failed iteration skips the thread's rest.
void run_share(parallel_region& region, const call_context& thread_ctx, std::int32_t first,
               std::int32_t last, const loop_body& body)
{
    bool failed = false;
#pragma omp for schedule(static) nowait
    for (std::int32_t i = first; i <= last; ++i) {
        if (failed) continue;
        failed = !region.run_iteration(thread_ctx, i, [&] {
            body(thread_ctx, i);
            if (interrupt_requested()) break_check(thread_ctx);
        });
    }
}

}  // namespace

void parallel_loop(const call_context& ctx, int requested_threads, std::int32_t first,
                   std::int32_t last, loop_body body, loop_end end)
{
    const int team = granted_team_size(requested_threads);
    const bool wait_for_team = end == loop_end::barrier && first <= last;
    parallel_region region(ctx);
#pragma omp parallel num_threads(team)
    {
        region.run_thread([&](const call_context& thread_ctx) {
            run_share(region, thread_ctx, first, last, body);
        });
        if (wait_for_team) {
#pragma omp barrier
        }
    }
    region.raise_kept_error();
}

int processor_count() { return omp_get_num_procs(); }
int max_team_size() { return omp_get_max_threads(); }
bool inside_parallel() { return omp_in_parallel() != 0; }
int thread_number() { return omp_get_thread_num(); }
int current_team_size() { return omp_get_num_threads(); }

}  // namespace drivefit
