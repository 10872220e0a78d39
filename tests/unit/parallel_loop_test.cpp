/*
 * Checks a loop that splits an inclusive index range into blocks over a team of OpenMP threads:
 * which thread runs which iteration, how large the team is, and what the opener gets back when
 * iterations fail or an interruption is requested. Loop bodies write to slots indexed by iteration
 * or to atomics, and the checks read them once the loop has returned, so the bodies need no locks.
 * The thread limit, the active-level limit and the interrupt flag outlive a single loop, so the
 * tests set the limit they depend on first and put back the other two.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <vector>

#include <drivefit/interrupt_request.hpp>

#include "refine/parallel_loop.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;

namespace {

// Frame that tests nest their opener under, so that an error raised inside the loop can be checked
// for the name "driver" in its call chain.
constexpr call_site driver_site{12, "driver", "tests/unit/parallel_loop_test.cpp"};

// What one run of a loop saw: the thread of every iteration (-1: not run) and
// the team sizes the threads reported.
struct loop_record {
    std::vector<int> thread_of;
    // Atomic, so that an iteration run twice by different threads shows up as a count of 2 rather
    // than as a data race.
    std::vector<std::atomic<int>> runs;
    std::set<int> team_sizes;

    // The counters start at zero and are built in place at their final size, because atomics can
    // be neither copied nor moved by a growing vector.
    explicit loop_record(int n) : thread_of(static_cast<std::size_t>(n), -1), runs(n) {}
};

}  // namespace

TEST(ParallelLoop, EveryIterationRunsOnceOnTheThreadTheStaticScheduleGives)
{
    // Raises the limit to the largest team asked for below; with a lower limit the team would be
    // cut and the size check would fail.
    omp_set_num_threads(4);
    for (int team = 1; team <= 4; ++team) {
        // The counts cover fewer iterations than threads, uneven splits and even ones. With n = 1
        // and a team of 4 the single iteration must still report a size of 4.
        for (int n : {1, 4, 7, 12}) {
            loop_record rec(n);
            std::vector<int> sizes(static_cast<std::size_t>(n));
            standalone::call_scope call;
            parallel_loop(call.context(), team, 0, n - 1,
                          [&](const call_context&, std::int32_t i) {
                              const auto at = static_cast<std::size_t>(i);
                              rec.thread_of[at] = thread_number();
                              sizes[at] = current_team_size();
                              ++rec.runs[at];
                          });
            SCOPED_TRACE(::testing::Message() << "team " << team << ", " << n << " iterations");
            for (int i = 0; i < n; ++i) {
                const auto at = static_cast<std::size_t>(i);
                EXPECT_EQ(rec.runs[at], 1);
                EXPECT_EQ(sizes[at], team);
            }
            // One contiguous block per thread, in thread-number order, thread
            // 0 first; when the team divides the count, blocks of n / team.
            EXPECT_EQ(rec.thread_of[0], 0);
            // Thread numbers that never decrease along the range mean that no thread's block is
            // interrupted by another's. This holds for uneven splits too, where the exact block
            // sizes are not checked.
            for (int i = 1; i < n; ++i) {
                const int step = rec.thread_of[static_cast<std::size_t>(i)] -
                                 rec.thread_of[static_cast<std::size_t>(i) - 1];
                EXPECT_GE(step, 0);
            }
            // For example, 12 iterations on 4 threads give blocks of 3, so iteration 5 belongs to
            // thread 5 / 3 = 1.
            if (n % team == 0) {
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(rec.thread_of[static_cast<std::size_t>(i)], i / (n / team));
            }
        }
    }
}

TEST(ParallelLoop, TeamIsTheSmallerOfTheRequestAndTheRuntimeLimit)
{
    struct row {
        int max_threads, requested, granted;
    };
    // A request of 8 under a limit of 3 gets 3, a request of 2 under 4 gets 2, and a request of 0
    // still gets one thread.
    for (const row r : {row{3, 8, 3}, row{4, 2, 2}, row{4, 0, 1}, row{1, 4, 1}}) {
        omp_set_num_threads(r.max_threads);
        standalone::call_scope call;
        std::atomic<int> seen{0};
        parallel_loop(call.context(), r.requested, 0, 0, [&](const call_context&, std::int32_t) {
            seen = current_team_size();
        });
        EXPECT_EQ(seen, r.granted) << r.max_threads << " " << r.requested;
    }
}

TEST(ParallelLoop, EachThreadRunsWithAContextOfItsOwn)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    const call_context opener = nested(call.context(), driver_site);
    std::vector<const runtime_state*> state_of(4);
    // Elements are char and not bool: vector<bool> packs its elements into shared words, so
    // threads writing neighbouring slots would race.
    std::vector<char> shape_ok(4, 0);
    // Four iterations on four threads put one on each, so slot i describes thread i.
    parallel_loop(opener, 4, 0, 3, [&](const call_context& ctx, std::int32_t i) {
        state_of[static_cast<std::size_t>(i)] = ctx.state;
        shape_ok[static_cast<std::size_t>(i)] = ctx.site == nullptr && ctx.previous == &opener &&
                                                ctx.state != opener.state &&
                                                in_parallel_region(ctx);
    });
    EXPECT_EQ(shape_ok, (std::vector<char>{1, 1, 1, 1}));
    // Four distinct addresses show that no two threads share a runtime state.
    EXPECT_EQ(std::set<const runtime_state*>(state_of.begin(), state_of.end()).size(), 4u);
    EXPECT_FALSE(in_parallel_region(opener));
}

TEST(ParallelLoop, AnErrorReachesTheCallerAfterTheJoinAndTheLoopRunsAgain)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    const call_context opener = nested(call.context(), driver_site);
    loop_record rec(8);  // threads 0 ... 3 hold iterations {0, 1}, {2, 3}, {4, 5}, {6, 7}
    const host_error e = expect_host_error([&] {
        parallel_loop(opener, 4, 0, 7, [&](const call_context& ctx, std::int32_t i) {
            if (i == 2) raise_error(ctx, "drivefit:test:iterationFailed", {msg_int(i)});
            ++rec.runs[static_cast<std::size_t>(i)];
        });
    });
    EXPECT_EQ(e.identifier(), "drivefit:test:iterationFailed");
    ASSERT_EQ(e.arguments().size(), 1u);
    EXPECT_EQ(e.arguments()[0].number, 2);
    // Must stop the test here, since back() on an empty chain is undefined.
    ASSERT_FALSE(e.call_chain().empty());
    EXPECT_EQ(e.call_chain().back().function_name, "driver");  // the opener's chain
    // The failing thread skipped its remaining iteration; the others finished.
    const int want[8] = {1, 1, 0, 0, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rec.runs[static_cast<std::size_t>(i)], want[i]) << i;

    // A second loop from the same opener shows that the earlier failure leaves nothing behind that
    // would skip iterations.
    loop_record again(8);
    parallel_loop(opener, 4, 0, 7, [&](const call_context&, std::int32_t i) {
        ++again.runs[static_cast<std::size_t>(i)];
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(again.runs[static_cast<std::size_t>(i)], 1) << i;
}

TEST(ParallelLoop, OneCarrierRunsTheLogicalTeamAsTheFullTeamWould)
{
    // Inactive regions run on the opener alone, as under a runtime that
    // grants fewer threads: each logical thread keeps its number and its
    // block, and a failure still skips only the rest of its own block.
    omp_set_num_threads(4);
    const int levels = omp_get_max_active_levels();
    std::vector<int> thread_of[2];
    std::vector<int> runs[2];
    for (int carried = 0; carried < 2; ++carried) {
        // With zero active levels allowed, the region is executed by one thread, while the team
        // asked for stays 4.
        omp_set_max_active_levels(carried ? 0 : levels);
        thread_of[carried].assign(8, -1);
        runs[carried].assign(8, 0);
        standalone::call_scope call;
        const host_error e = expect_host_error([&] {
            parallel_loop(call.context(), 4, 0, 7, [&](const call_context& ctx, std::int32_t i) {
                const auto at = static_cast<std::size_t>(i);
                // Stored before the raise, so a failing iteration still shows its thread, while
                // the run count below is reached only by iterations that succeed.
                thread_of[carried][at] = thread_number();
                if (i == 2 || i == 4) raise_error(ctx, "drivefit:test:iterationFailed", {msg_int(i)});
                ++runs[carried][at];
            });
        });
        EXPECT_EQ(e.arguments().at(0).number, 2);
    }
    // Restored before the checks, because the setting is global and would leave later tests with
    // one thread per region.
    omp_set_max_active_levels(levels);
    // Iterations 2 and 4 raise after recording threads 1 and 2; iterations 3 and 5, the rest of
    // their blocks, never start and keep -1.
    EXPECT_EQ(thread_of[1], (std::vector<int>{0, 0, 1, -1, 2, -1, 3, 3}));
    EXPECT_EQ(thread_of[1], thread_of[0]);
    EXPECT_EQ(runs[1], (std::vector<int>{1, 1, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(runs[1], runs[0]);
}

TEST(ParallelLoop, OfSeveralErrorsTheLowestIterationsIsRaised)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    const host_error e = expect_host_error([&] {
        parallel_loop(call.context(), 4, 0, 7, [&](const call_context& ctx, std::int32_t i) {
            // Iterations 1, 4 and 7 fall to threads 0, 2 and 3, so the three errors can occur in
            // any order in time; the choice must depend on the iteration number alone.
            if (i == 7) raise_error(ctx, "drivefit:test:late");
            if (i == 1) raise_error(ctx, "drivefit:test:early");
            if (i == 4) raise_error(ctx, "drivefit:test:middle");
        });
    });
    EXPECT_EQ(e.identifier(), "drivefit:test:early");

    // Exceptions that are not the host's are carried across the edge too.
    EXPECT_THROW(parallel_loop(call.context(), 4, 0, 3,
                               [](const call_context&, std::int32_t i) {
                                   if (i == 3) throw std::runtime_error("not a host error");
                               }),
                 std::runtime_error);
}

TEST(ParallelLoop, AFailedIterationReleasesWhatItsThreadRegistered)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    // Static because the release routine is a lambda without captures and can reach only objects
    // of static duration; it is reset below since it keeps its value when the test is repeated.
    static std::atomic<int> released{0};
    released = 0;
    std::vector<void*> handles(4);
    // Each handle points to itself, which is simply a convenient non-null value.
    for (auto& h : handles) h = &h;
    EXPECT_THROW(
        parallel_loop(call.context(), 4, 0, 3,
                      [&](const call_context& ctx, std::int32_t i) {
                          push_release(ctx, &handles[static_cast<std::size_t>(i)],
                                       [](void** h) {
                                           ++released;
                                           *h = nullptr;
                                       });
                          // Raised before the handle is cleared below, so in iteration 1 only the
                          // release routine can set it to null.
                          if (i == 1) raise_error(ctx, "drivefit:test:iterationFailed");
                          // The owner releases on the normal path.
                          handles[static_cast<std::size_t>(i)] = nullptr;
                      }),
        host_error);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(handles[1], nullptr);
    EXPECT_EQ(call.state().release_count, 0u);  // the opener's list is untouched
}

TEST(ParallelLoop, AnInterruptionEndsTheLoopWithTheInterruptionError)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    standalone::set_interrupt_requested(true);
    const host_error e = expect_host_error([&] {
        parallel_loop(call.context(), 4, 0, 7, [](const call_context&, std::int32_t) {});
    });
    // Cleared before the second loop, which would otherwise end with the same error.
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(e.identifier(), error_id::interrupted);
    EXPECT_NO_THROW(
        parallel_loop(call.context(), 4, 0, 7, [](const call_context&, std::int32_t) {}));
}

TEST(ParallelLoop, AnEmptyRangeRunsNothingWithEitherEnd)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    // The range 1 to 0 is empty because its last index lies below its first.
    for (loop_end end : {loop_end::join, loop_end::barrier}) {
        std::atomic<int> runs{0};
        parallel_loop(
            call.context(), 4, 1, 0, [&](const call_context&, std::int32_t) { ++runs; }, end);
        EXPECT_EQ(runs, 0);
    }
    // A barrier region runs every iteration before any thread leaves it.
    std::atomic<int> runs{0};
    parallel_loop(
        call.context(), 4, 1, 9, [&](const call_context&, std::int32_t) { ++runs; },
        loop_end::barrier);
    EXPECT_EQ(runs, 9);
}

TEST(ParallelLoop, TheTeamAnswersToTheOpenersInterruptionRequest)
{
    // A request of the opener's caller reaches the iterations on the other
    // threads of the team; another thread's request reaches none.
    omp_set_num_threads(4);
    for (const bool opener_asks : {true, false}) {
        interrupt_request own, other;
        (opener_asks ? own : other).set(true);
        // Makes own the request this thread answers to until the end of the round; other is never
        // installed, so setting it must have no effect.
        const interrupt_scope scope(own);
        std::vector<int> saw(8, -1);
        standalone::call_scope call;
        const auto loop = [&] {
            parallel_loop(call.context(), 4, 0, 7, [&](const call_context&, std::int32_t i) {
                saw[static_cast<std::size_t>(i)] = interrupt_requested() ? 1 : 0;
            });
        };
        if (opener_asks) {
            EXPECT_EQ(expect_host_error(loop).identifier(), error_id::interrupted);
            // Each logical thread ran its first iteration and stopped after it.
            EXPECT_EQ(saw, (std::vector<int>{1, -1, 1, -1, 1, -1, 1, -1}));
        } else {
            EXPECT_NO_THROW(loop());
            EXPECT_EQ(saw, std::vector<int>(8, 0));
        }
    }
    EXPECT_FALSE(interrupt_requested());
}
