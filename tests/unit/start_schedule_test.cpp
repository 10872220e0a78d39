#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <vector>

#include <drivefit/host_error.hpp>
#include "optimize/start_schedule.hpp"
#include "test_support.hpp"

using namespace drivefit;
using namespace drivefit::optimize;

namespace {

constexpr error_site failing_site{7, 1, "failing_start", "tests/unit/start_schedule_test.cpp"};

}  // namespace

// Which starts count, and what the round check saw, depend on the rounds
// alone: the same for every team, and every start that counts ran once.
TEST(StartSchedule, TheStartsKeptDependOnTheRoundsNotTheTeam)
{
    omp_set_num_threads(8);
    struct table_case {
        int count, round, stop_after_round;  // -1: never stop
        int kept;
    };
    const table_case cases[] = {
        {1, 16, -1, 1}, {40, 16, -1, 40}, {40, 16, 0, 16}, {40, 16, 1, 32},
        {40, 16, 2, 40}, {48, 16, 1, 32}, {7, 3, 0, 3}, {7, 3, 2, 7},
    };
    for (const auto& c : cases)
        for (int team : {1, 2, 3, 8})
            for (int solo : {0, 1, 3}) {  // rounds on the calling thread first
                std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
                std::vector<int> checked;
                standalone::call_scope call;
                const std::int32_t kept = run_starts(
                    call.context(), team, c.count, c.round,
                    [&](const call_context&, std::int32_t s) { ++runs[static_cast<std::size_t>(s)]; },
                    [&](std::int32_t last) {
                        // Every start up to `last` has finished when its round is looked at.
                        for (std::int32_t s = 0; s <= last; ++s) EXPECT_EQ(runs[static_cast<std::size_t>(s)].load(), 1);
                        checked.push_back(last);
                        return static_cast<int>(checked.size()) - 1 == c.stop_after_round;
                    },
                    solo);
                EXPECT_EQ(kept, c.kept) << "count " << c.count << " team " << team << " solo " << solo;
                for (std::int32_t s = 0; s < c.count; ++s) EXPECT_LE(runs[static_cast<std::size_t>(s)].load(), 1);
                std::vector<int> rounds;
                for (int r = 0; r * c.round < kept; ++r) rounds.push_back(std::min(c.count, (r + 1) * c.round) - 1);
                EXPECT_EQ(checked, rounds) << "count " << c.count << " team " << team << " solo " << solo;
            }
}

// An error in one start reaches the caller after the team has joined.
TEST(StartSchedule, AnErrorInAStartIsRaisedAfterTheJoin)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    std::atomic<int> ran{0};
    EXPECT_THROW(run_starts(
                     call.context(), 4, 20, 4,
                     [&](const call_context& c, std::int32_t s) {
                         ++ran;
                         if (s == 5) raise_error_at(c, failing_site, "test:startFailed");
                     },
                     [](std::int32_t) { return false; }),
                 host_error);
    EXPECT_GE(ran.load(), 6);
    // Nor does the team take new starts meanwhile: of many, only those
    // begun before the failure run.
    ran = 0;
    EXPECT_THROW(run_starts(
                     call.context(), 4, 1000000, 4,
                     [&](const call_context& c, std::int32_t s) {
                         ++ran;
                         if (s == 5) raise_error_at(c, failing_site, "test:startFailed");
                     },
                     [](std::int32_t) { return false; }),
                 host_error);
    EXPECT_LT(ran.load(), 100000);
    // The next search runs normally.
    EXPECT_EQ(run_starts(call.context(), 4, 5, 4, [](const call_context&, std::int32_t) {},
                         [](std::int32_t) { return false; }),
              5);
}
