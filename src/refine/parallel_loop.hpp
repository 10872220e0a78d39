// A loop whose iterations run on the threads of one parallel region.
//
// The iterations belong to the logical threads of the loop's team (see
// logical_team.hpp) under the static schedule: at most one contiguous block
// per thread, the blocks in thread-number order, thread 0 (the opener)
// first. The OpenMP team carries the logical threads out; however many
// threads it has, every logical thread runs its block in order under its
// own number. Every operating-system thread runs with a call context of its
// own. An error raised in an iteration ends that logical thread's remaining
// iterations, the others finish theirs, and the error is raised again on
// the opening thread after the join.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/host.hpp"

namespace drivefit {

// The body of one iteration, called with the thread's context and the
// iteration index. It refers to a callable that outlives the loop call (a
// lambda written at the call is fine); inputs it reads are shared by every
// thread, and each iteration writes only the outputs at its own index.
class loop_body {
public:
    template <class Fn>
        requires(!std::is_same_v<std::remove_cvref_t<Fn>, loop_body>)
    loop_body(Fn&& fn)  // NOLINT: implicit, so that a lambda can be passed as it is
        : callable_(const_cast<void*>(static_cast<const void*>(&fn))),
          call_([](void* f, const call_context& ctx, std::int32_t index) {
              (*static_cast<std::remove_reference_t<Fn>*>(f))(ctx, index);
          })
    {
        static_assert(!std::is_function_v<std::remove_reference_t<Fn>>,
                      "wrap a plain function in a lambda");
    }

    void operator()(const call_context& ctx, std::int32_t index) const
    {
        call_(callable_, ctx, index);
    }

private:
    void* callable_;
    void (*call_)(void*, const call_context&, std::int32_t);
};

// What the threads do once their iterations are done.
enum class loop_end {
    join,     // leave the region at once; its end joins the threads
    barrier,  // wait for the whole OpenMP team first
};

// Runs body for every index first ... last (none when last < first) on a
// logical team of min(requested_threads, max_team_size()) threads, at least
// one. Raises, on the calling thread after the join, the error of the lowest
// iteration that failed.
void parallel_loop(const call_context& ctx, int requested_threads, std::int32_t first,
                   std::int32_t last, loop_body body, loop_end end = loop_end::join);

// The OpenMP facts the callers need, so that only this unit sees OpenMP.
int processor_count();        // omp_get_num_procs
int max_team_size();          // omp_get_max_threads
bool inside_parallel();       // omp_in_parallel
int thread_number();          // the running logical thread: 0 on the opener and outside
int current_team_size();      // its logical team's size: 1 outside a loop

}  // namespace drivefit
