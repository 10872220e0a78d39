// The amplitude multistart: its starts, its stream, its choice, its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "anneal/anneal_amplitudes_multistart.hpp"
#include "core/blas_force_cost.hpp"
#include <drivefit/mt19937.hpp>
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct outcome {
    double amplitudes[8];
    mt19937_state stream_after;
};

outcome run(cost_routine cost, const force_model& m, std::uint32_t seed)
{
    standalone::seed_stream(seed);
    standalone::call_scope call;
    outcome o{};
    run_amplitude_multistart(call.context(), cost, m, o.amplitudes);
    o.stream_after = standalone::get_stream_state();
    return o;
}

bool same_stream(const mt19937_state& a, const mt19937_state& b)
{
    return a.index == b.index && std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

// The stream after `count` uniforms from seed.
mt19937_state stream_after(std::uint32_t seed, long count)
{
    mt19937_state s;
    mt_seed(s, seed);
    for (long i = 0; i < count; ++i) mt_uniform(s);
    return s;
}

// Start 1's level indices: floor(21 U) of the first eight uniforms.
std::vector<double> first_start(std::uint32_t seed)
{
    mt19937_state s;
    mt_seed(s, seed);
    std::vector<double> x0;
    for (int e = 0; e < 8; ++e) x0.push_back(std::floor(21.0 * mt_uniform(s)));
    return x0;
}

// A cost that is one constant per run, from a table: a finite constant
// accepts every move, NaN and Inf reject every one. The run's start cost is
// the evaluation one frame down at line 140.
std::vector<double> run_costs;
int run_index = -1;
std::vector<drive_vector> first_seen, last_seen;

double constant_per_run(const call_context& ctx, const drive_vector& u, const force_model&, double,
                        const cost_sites&)
{
    if (ctx.site && ctx.site->line == 140) {
        ++run_index;
        first_seen.push_back(u);
        last_seen.push_back(u);
    }
    last_seen.back() = u;
    return run_costs.at(static_cast<std::size_t>(run_index));
}

}  // namespace

TEST(AnnealAmplitudesMultistart, BlasCostGivesTheRunsOfTheLoopForm)
{
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> entry(-0.5e-13, 0.5e-13);
    for (int trial = 0; trial < 12; ++trial) {
        model_fixture m(1 + trial % 6);
        m.fill([&] { return entry(g); });
        const outcome loop = run(force_cost, m.model(), 100 + trial);
        const outcome blas = run(blas_force_cost, m.model(), 100 + trial);
        EXPECT_EQ(std::memcmp(loop.amplitudes, blas.amplitudes, sizeof loop.amplitudes), 0);
        EXPECT_TRUE(same_stream(loop.stream_after, blas.stream_after));
        for (double a : blas.amplitudes) {
            EXPECT_EQ(a, std::floor(a));
            EXPECT_LE(std::abs(a), 10.0);
        }
    }
}

TEST(AnnealAmplitudesMultistart, StreamIsConsumedStartAfterStart)
{
    // No beads: every move of every run takes the acceptance test (5146 moves
    // of 11 uniforms) and start 1 is kept. A NaN model: every run rejects its
    // 59 moves and ends at its start, and start 1's x0 - 10 is the result.
    model_fixture none(0);
    const outcome empty = run(blas_force_cost, none.model(), 5);
    EXPECT_TRUE(same_stream(empty.stream_after, stream_after(5, 4 * (8 + 5146L * 11))));

    model_fixture m(3);
    m.fill([] { return 1e-14; });
    m.fx.values[2] = not_a_number;
    const outcome nan_model = run(blas_force_cost, m.model(), 6);
    EXPECT_TRUE(same_stream(nan_model.stream_after, stream_after(6, 4 * (8 + 59L * 11))));
    const std::vector<double> x0 = first_start(6);
    for (int e = 0; e < 8; ++e) EXPECT_EQ(nan_model.amplitudes[e], x0[e] - 10);
}

TEST(AnnealAmplitudesMultistart, KeepsTheLeastCostIgnoringNaNAndTheLowerOfEqualStarts)
{
    struct row {
        std::vector<double> costs;
        int chosen;  // 1-based
    };
    const row cases[] = {
        {{1, 2, 3, 4}, 1},         {{4, 3, 2, 1}, 4},       {{1, 1, 1, 1}, 1},
        {{not_a_number, 2, 2, 3}, 2},       {{3, not_a_number, 1, 1}, 3},     {{2, not_a_number, not_a_number, 1}, 4},
        {{not_a_number, not_a_number, not_a_number, not_a_number}, 1}, {{not_a_number, not_a_number, not_a_number, 7}, 4}, {{infinity, not_a_number, infinity, 5}, 4},
        {{infinity, infinity, not_a_number, not_a_number}, 1}, {{0.0, -0.0, 0.0, 1}, 1},
    };
    model_fixture m(0);
    for (const row& c : cases) {
        run_costs = c.costs;
        run_index = -1;
        first_seen.clear();
        last_seen.clear();
        const outcome o = run(constant_per_run, m.model(), 9);
        ASSERT_EQ(run_index, 3);
        const int s = c.chosen - 1;
        // A run that accepts everything ends at its last candidate, one that
        // rejects everything at its start.
        const bool stayed = !std::isfinite(c.costs[static_cast<std::size_t>(s)]);
        const drive_vector& final_state = stayed ? first_seen[s] : last_seen[s];
        for (int e = 0; e < 8; ++e) EXPECT_EQ(o.amplitudes[e], final_state[e]) << "start " << c.chosen;
    }
}

TEST(AnnealAmplitudesMultistart, ErrorsComeFromTheFirstStartsStartCost)
{
    model_fixture short_px(1, 2, 2, 2);
    standalone::seed_stream(1);
    standalone::call_scope call;
    const force_model fm = short_px.model();
    double out[8];
    const auto e = expect_host_error(
        [&] { anneal_amplitudes_multistart(call.context(), fm.px, fm.fx, fm.py, fm.fy, out); });
    EXPECT_EQ(e.identifier(), "drivefit:indexOutOfBounds");
    EXPECT_EQ(e.location().array_name, "Px");
    EXPECT_EQ(e.location().line, 139);
    EXPECT_EQ(e.location().column, 42);
    ASSERT_EQ(e.call_chain().size(), 2u);
    EXPECT_EQ(e.call_chain()[0].function_name, "anneal_amplitudes_multistart");
    EXPECT_EQ(e.call_chain()[0].line, 10);
    EXPECT_EQ(e.call_chain()[1].function_name, "anneal_amplitudes");
    EXPECT_EQ(e.call_chain()[1].line, 140);
    // Raised before any move: only start 1's eight uniforms were drawn.
    EXPECT_TRUE(same_stream(standalone::get_stream_state(), stream_after(1, 8)));
}

TEST(AnnealAmplitudesMultistart, InterruptionEndsTheCall)
{
    model_fixture m(2);
    m.fill([] { return 1e-14; });
    standalone::set_interrupt_requested(true);
    standalone::call_scope call;
    double out[8];
    const auto e = expect_host_error([&] {
        anneal_amplitudes_multistart(call.context(), m.model().px, m.model().fx, m.model().py,
                                     m.model().fy, out);
    });
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(e.identifier(), "drivefit:interrupted");
}
