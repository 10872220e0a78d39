#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/mt19937.hpp"
#include "refine/parallel_loop.hpp"
#include "refine/thread_streams.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;

namespace {

twister_state seeded(std::uint32_t seed)
{
    twister_state s;
    init_genrand(s, seed);
    return s;
}

bool same_state(const twister_state& a, const twister_state& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first draw of each of four iterations of the driver's loop, opened with
// at most `team` threads after the streams were seeded for that many.
std::vector<double> driver_draws(int team, int draws_per_iteration)
{
    omp_set_num_threads(team);
    standalone::call_scope call;
    seed_thread_streams(call.context());
    std::vector<double> out(static_cast<std::size_t>(4 * draws_per_iteration));
    {
        const master_state_scope master;
        parallel_loop(call.context(), 4, 0, 3, [&](const call_context& ctx, std::int32_t s) {
            draw_uniforms(ctx, &out[static_cast<std::size_t>(s * draws_per_iteration)],
                          draws_per_iteration);
        });
    }
    return out;
}

}  // namespace

TEST(TwisterState, ReferenceWordsAndUniforms)
{
    twister_state s = seeded(5489);
    EXPECT_EQ(next32(s), 3499211612u);
    EXPECT_EQ(next32(s), 581869302u);
    EXPECT_EQ(next32(s), 3890346734u);
    EXPECT_EQ(next32(s), 3586334585u);

    struct row {
        std::uint32_t seed;
        std::vector<double> first;
    };
    const row table[] = {
        {5489, {0.8147236863931789, 0.9057919370756192, 0.12698681629350606}},
        {1, {0.417022004702574, 0.7203244934421581, 0.00011437481734488664}},
        {2, {0.43599490214200376}},
        {3, {0.5507979025745755}},
        {4, {0.9670298390136767}},
    };
    standalone::call_scope call;
    for (const row& r : table) {
        twister_state t = seeded(r.seed);
        for (double want : r.first) EXPECT_EQ(genrandu(call.context(), t), want) << r.seed;
    }
}

TEST(TwisterState, CountsItsWordsAndRegeneratesOnTheFirstDraw)
{
    twister_state s = seeded(5489);
    EXPECT_EQ(s.mti, 624u);
    const twister_state fresh = s;
    standalone::call_scope call;
    genrandu(call.context(), s);
    EXPECT_EQ(s.mti, 2u);
    EXPECT_FALSE(same_state(s, fresh));  // the words were regenerated

    // The whole sequence, across regenerations, is the host generator's.
    mt19937_state reference;
    mt_seed(reference, 5489);
    mt_uniform(reference);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(genrandu(call.context(), s), mt_uniform(reference));
}

TEST(TwisterState, ValidityAndTheInvalidStateError)
{
    twister_state zero{};
    zero.mti = 624;
    twister_state one_word = zero;
    one_word.mt[400] = 1;
    twister_state no_count = seeded(7);
    no_count.mti = 0;
    twister_state past_end = seeded(7);
    past_end.mti = 625;

    EXPECT_FALSE(is_valid_state(zero));
    EXPECT_TRUE(is_valid_state(one_word));
    EXPECT_TRUE(is_valid_state(seeded(7)));
    EXPECT_FALSE(is_valid_state(no_count));
    EXPECT_FALSE(is_valid_state(past_end));

    standalone::call_scope call;
    const host_error e = expect_host_error([&] { genrandu(call.context(), zero); });
    EXPECT_EQ(e.identifier(), "Coder:MATLAB:rand_invalidTwisterState");
    EXPECT_TRUE(e.arguments().empty());
    EXPECT_EQ(zero.mti, 2u);  // evaluated after the two draws

    // A corrupt count regenerates instead of reading outside the words.
    twister_state wild = seeded(5489);
    wild.mti = 0xFFFFFFFFu;
    EXPECT_EQ(genrandu(call.context(), wild), 0.8147236863931789);
}

TEST(ThreadStreams, SeedingGivesEveryLogicalThreadItsStream)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    seed_thread_streams(call.context());

    EXPECT_TRUE(same_state(master_state, seeded(1)));
    const thread_stream& opener = current_thread_stream();
    EXPECT_EQ(opener.state_in_use, &opener.own_state);
    EXPECT_TRUE(same_state(opener.own_state, seeded(5489)));
    for (std::uint32_t t = 1; t < 4; ++t)
        EXPECT_TRUE(same_state(team_stream(static_cast<int>(t)), seeded(t + 1))) << t;

    // Every iteration of a team of four runs as its own logical thread.
    std::vector<int> numbers(4, -1);
    parallel_loop(call.context(), 4, 0, 3, [&](const call_context&, std::int32_t i) {
        numbers[static_cast<std::size_t>(i)] = thread_number();
    });
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ThreadStreams, DriverStartsDrawFromTheStreamsTheScheduleGives)
{
    // Four threads: start s draws from the stream of seed s.
    EXPECT_EQ(driver_draws(4, 1), (std::vector<double>{0.417022004702574, 0.43599490214200376,
                                                       0.5507979025745755, 0.9670298390136767}));

    // Two threads: starts 1 and 2 one after the other from seed 1, 3 and 4
    // from seed 2.
    twister_state two = seeded(2);
    standalone::call_scope call;
    const double two_first = genrandu(call.context(), two);
    const double two_second = genrandu(call.context(), two);
    EXPECT_EQ(driver_draws(2, 1), (std::vector<double>{0.417022004702574, 0.7203244934421581,
                                                       two_first, two_second}));

    // One thread: all four in start order from seed 1.
    twister_state one = seeded(1);
    std::vector<double> want(8);
    for (double& w : want) w = genrandu(call.context(), one);
    EXPECT_EQ(driver_draws(1, 2), want);
}

TEST(ThreadStreams, StreamsContinueFromLoopToLoop)
{
    omp_set_num_threads(4);
    standalone::call_scope call;
    seed_thread_streams(call.context());
    std::vector<double> first(4), second(4);
    for (std::vector<double>* out : {&first, &second}) {
        const master_state_scope master;
        parallel_loop(call.context(), 4, 0, 3, [&](const call_context& ctx, std::int32_t s) {
            draw_uniforms(ctx, &(*out)[static_cast<std::size_t>(s)], 1);
        });
    }
    for (std::uint32_t s = 0; s < 4; ++s) {
        twister_state t = seeded(s + 1);
        genrandu(call.context(), t);
        EXPECT_EQ(second[s], genrandu(call.context(), t)) << s;
    }
    // The scope gave the opener its own stream back.
    EXPECT_EQ(current_thread_stream().state_in_use, &current_thread_stream().own_state);
}

TEST(ThreadStreams, ALargerTeamLaterSeedsItsNewThreadsByTheSameRule)
{
    const std::vector<double> draws = driver_draws(2, 1);  // draws on threads 0 and 1 only
    EXPECT_EQ(draws[0], 0.417022004702574);

    omp_set_num_threads(4);
    standalone::call_scope call;
    std::vector<double> late(4);
    parallel_loop(call.context(), 4, 0, 3, [&](const call_context& ctx, std::int32_t i) {
        if (i >= 2) draw_uniforms(ctx, &late[static_cast<std::size_t>(i)], 1);
    });
    EXPECT_EQ(late[2], 0.5507979025745755);  // thread 2: seed 3
    EXPECT_EQ(late[3], 0.9670298390136767);  // thread 3: seed 4
}

TEST(ThreadStreams, FewerOperatingSystemThreadsDrawTheSameNumbers)
{
    // Regions made inactive run on the opener alone, as a runtime that grants
    // fewer threads than asked for would: the logical team is unchanged.
    const std::vector<double> full = driver_draws(4, 3);
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(0);
    const std::vector<double> carried = driver_draws(4, 3);
    omp_set_max_active_levels(levels);
    EXPECT_EQ(carried, full);
}

TEST(ThreadStreams, OutsideARegionDrawsComeFromTheHost)
{
    omp_set_num_threads(2);
    standalone::call_scope call;
    seed_thread_streams(call.context());
    const twister_state master_before = master_state;
    const twister_state own_before = current_thread_stream().own_state;

    standalone::seed_stream(5489);
    double u[2];
    {
        const master_state_scope master;
        draw_uniforms(call.context(), u, 2);
    }
    EXPECT_EQ(u[0], 0.8147236863931789);
    EXPECT_EQ(u[1], 0.9057919370756192);
    EXPECT_TRUE(same_state(master_state, master_before));
    EXPECT_TRUE(same_state(current_thread_stream().own_state, own_before));
}

TEST(ThreadStreams, AnInvalidStreamEndsTheLoopWithItsError)
{
    omp_set_num_threads(2);
    standalone::call_scope call;
    seed_thread_streams(call.context());
    master_state = twister_state{};
    master_state.mti = 624;

    std::vector<char> done(4, 0);
    const host_error e = expect_host_error([&] {
        const master_state_scope master;
        parallel_loop(call.context(), 4, 0, 3, [&](const call_context& ctx, std::int32_t s) {
            double w[8];
            draw_uniforms(ctx, w, 8);
            done[static_cast<std::size_t>(s)] = 1;
        });
    });
    EXPECT_EQ(e.identifier(), "Coder:MATLAB:rand_invalidTwisterState");
    // Thread 0 failed at start 1 and skipped start 2; thread 1 ran its own.
    EXPECT_EQ(done, (std::vector<char>{0, 0, 1, 1}));
    EXPECT_EQ(current_thread_stream().state_in_use, &current_thread_stream().own_state);
}
