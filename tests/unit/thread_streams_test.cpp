#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <vector>

#include <drivefit/mt19937.hpp>
#include "host/uniform_source.hpp"
#include "refine/parallel_loop.hpp"
#include "refine/thread_streams.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;

namespace {

bool same_state(const mt19937_state& a, const mt19937_state& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first draws of each of four iterations of a loop like the polish's,
// opened with at most `team` threads, every thread on its own stream.
std::vector<double> loop_draws(team_streams& streams, int team, int draws_per_iteration)
{
    omp_set_num_threads(team);
    standalone::call_scope call;
    std::vector<double> out(static_cast<std::size_t>(4 * draws_per_iteration));
    parallel_loop(call.context(), 4, 0, 3, [&](const call_context& ctx, std::int32_t s) {
        uniform_source{streams.of_calling_thread()}.draw(
            ctx, &out[static_cast<std::size_t>(s * draws_per_iteration)], draws_per_iteration);
    });
    return out;
}

}  // namespace

TEST(TeamStreams, StreamTIsSeededWithTPlusOne)
{
    const team_streams streams;
    for (int t = 0; t < team_streams::count; ++t)
        EXPECT_TRUE(same_state(streams.of_thread(t), mt19937_state(static_cast<std::uint32_t>(t) + 1)))
            << t;
}

TEST(TeamStreams, EachThreadDrawsFromTheStreamTheScheduleGivesIt)
{
    // Four threads: iteration s draws from the stream of seed s + 1.
    team_streams four;
    EXPECT_EQ(loop_draws(four, 4, 1), (std::vector<double>{0.417022004702574, 0.43599490214200376,
                                                           0.5507979025745755, 0.9670298390136767}));

    // Two threads: iterations 1 and 2 one after the other from seed 1, 3 and
    // 4 from seed 2.
    mt19937_state two(2u);
    const double two_first = mt_uniform(two);
    const double two_second = mt_uniform(two);
    team_streams pair;
    EXPECT_EQ(loop_draws(pair, 2, 1), (std::vector<double>{0.417022004702574, 0.7203244934421581,
                                                           two_first, two_second}));

    // One thread: all four in order from seed 1.
    mt19937_state one(1u);
    std::vector<double> want(8);
    for (double& w : want) w = mt_uniform(one);
    team_streams single;
    EXPECT_EQ(loop_draws(single, 1, 2), want);
}

TEST(TeamStreams, FewerOperatingSystemThreadsDrawTheSameNumbers)
{
    // Regions made inactive run on the opener alone, as under a runtime that
    // grants fewer threads than asked for (dynamic adjustment, a thread
    // limit) or none (a forked child): the logical team draws the same.
    team_streams full_team;
    const std::vector<double> full = loop_draws(full_team, 4, 3);
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(0);
    team_streams carried_team;
    const std::vector<double> carried = loop_draws(carried_team, 4, 3);
    omp_set_max_active_levels(levels);
    EXPECT_EQ(carried, full);
}

TEST(TeamStreams, StreamsContinueFromLoopToLoop)
{
    team_streams streams;
    loop_draws(streams, 4, 1);
    const std::vector<double> second = loop_draws(streams, 4, 1);
    for (std::uint32_t s = 0; s < 4; ++s) {
        mt19937_state t(s + 1);
        mt_uniform(t);
        EXPECT_EQ(second[s], mt_uniform(t)) << s;
    }
}

// Two sets of streams are independent: drawing from one leaves the other.
TEST(TeamStreams, SetsOfStreamsShareNothing)
{
    team_streams a, b;
    loop_draws(a, 4, 3);
    EXPECT_EQ(loop_draws(b, 4, 1), loop_draws(*std::make_unique<team_streams>(), 4, 1));
}

TEST(TeamStreams, AnInvalidStreamEndsTheLoopWithItsError)
{
    omp_set_num_threads(2);
    team_streams streams;
    streams.of_thread(0) = mt19937_state{};
    streams.of_thread(0).index = 624;

    standalone::call_scope call;
    std::vector<char> done(4, 0);
    const host_error e = expect_host_error([&] {
        parallel_loop(call.context(), 4, 0, 3, [&](const call_context& ctx, std::int32_t s) {
            double w[8];
            uniform_source{streams.of_calling_thread()}.draw(ctx, w, 8);
            done[static_cast<std::size_t>(s)] = 1;
        });
    });
    EXPECT_EQ(e.identifier(), "Coder:MATLAB:rand_invalidTwisterState");
    // Thread 0 failed at iteration 1 and skipped iteration 2; thread 1 ran its own.
    EXPECT_EQ(done, (std::vector<char>{0, 0, 1, 1}));
}
