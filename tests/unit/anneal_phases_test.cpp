#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anneal/anneal_phases.hpp"
#include "anneal/anneal_phases_multistart.hpp"
#include "anneal/best_start.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

// A stand-in for the host's "rand", called by name: answers rand() and
// rand(m, n) with value(rows, cols) in every entry, records the shape of
// every call, and answers call number fail_at (1-based) with an array of the
// wrong size.
struct rand_stand_in {
    std::function<double(std::int32_t rows, std::int32_t cols)> value =
        [](std::int32_t, std::int32_t) { return 0.99; };
    long fail_at = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> shapes;  // {0, 0} for rand()

    rand_stand_in()
    {
        standalone::set_host_function(
            "rand", [this](int, host_array** results, int argument_count, host_array** arguments) {
                std::int32_t rows = 1;
                std::int32_t cols = 1;
                if (argument_count == 2) {
                    rows = static_cast<std::int32_t>(array_data(arguments[0])[0]);
                    cols = static_cast<std::int32_t>(array_data(arguments[1])[0]);
                }
                shapes.push_back(argument_count == 2 ? std::pair{rows, cols} : std::pair{0, 0});
                const double x = value(rows, cols);
                if (static_cast<long>(shapes.size()) == fail_at) ++cols;
                const std::vector<double> v(static_cast<std::size_t>(rows) * cols, x);
                results[0] = standalone::create_double_array({rows, cols}, v);
            });
    }
    // How many calls of shape rows x cols were made so far.
    long count(std::int32_t rows, std::int32_t cols) const
    {
        return std::count(shapes.begin(), shapes.end(), std::pair{rows, cols});
    }
    ~rand_stand_in() { standalone::set_host_function("rand", {}); }
    rand_stand_in(const rand_stand_in&) = delete;
    rand_stand_in& operator=(const rand_stand_in&) = delete;
};

struct phase_result {
    double phases[8];
    double cost;
};

phase_result run_angle_search(double ampl, const double* start, const model_fixture& m)
{
    standalone::call_scope call;
    phase_result r{};
    const force_model fm = m.model();
    anneal_phases(call.context(), ampl, start, fm.px, fm.fx, fm.py, fm.fy, r.phases, &r.cost);
    EXPECT_EQ(call.state().call_site_depth, 0u);
    return r;
}

std::vector<double> run_multistart(const model_fixture& m)
{
    standalone::call_scope call;
    std::vector<double> out(8);
    const force_model fm = m.model();
    anneal_phases_multistart(call.context(), fm.px, fm.fx, fm.py, fm.fy, out.data());
    EXPECT_EQ(call.state().call_site_depth, 0u);
    return out;
}

std::string chain_text(const host_error& e)
{
    std::string s;
    for (const auto& f : e.call_chain())
        s += (s.empty() ? "" : " > ") + f.function_name + " " + std::to_string(f.line);
    return s;
}

}  // namespace

// With every uniform 0.99 the eighth channel turns by +16 steps in every
// move, so each candidate is the start wrapped onto the ring.
TEST(AnnealPhases, TheFirstCandidateWrapsAllEightPhasesAndKeepsFractions)
{
    rand_stand_in rand;
    const model_fixture none(0);
    const double start[8] = {-1, 17.5, 0.25, 3, 31, -16.5, 8, 2.75};
    const phase_result r = run_angle_search(10, start, none);

    const double wrapped[8] = {15, 1.5, 0.25, 3, 15, 15.5, 8, 2.75};
    for (int e = 0; e < 8; ++e) EXPECT_EQ(r.phases[e], wrapped[e]) << "channel " << e + 1;
    EXPECT_EQ(r.cost, 0.0);

    // No beads: every move takes the acceptance test, so all 105 levels of
    // 14 moves run, each move drawing rand(1, 8), rand(), rand(), rand().
    ASSERT_EQ(rand.shapes.size(), 1470u * 4);
    EXPECT_EQ(rand.count(1, 8), 1470);
    for (std::size_t i = 0; i < rand.shapes.size(); i += 4) ASSERT_EQ(rand.shapes[i], std::pair(1, 8));
}

// A draw of the wrong size is the type error under "rand", raised with the
// call sites of that draw on the run-time stack; nothing leaks.
TEST(AnnealPhases, EveryDrawReportsItsCallChain)
{
    struct draw_case {
        long call;
        const char* chain;
    };
    const draw_case cases[] = {
        {1, "anneal_phases 162 > randperm 15 > rand 79"},  // permutation
        {2, "anneal_phases 162 > rand 79"},                // direction
        {3, "anneal_phases 162 > rand 79"},                // step
        {4, "anneal_phases 186 > rand 79"},                // acceptance test
        {5, "anneal_phases 162 > randperm 15 > rand 79"},  // the next move
    };
    const model_fixture none(0);
    const double start[8] = {};
    for (const auto& c : cases) {
        rand_stand_in rand;
        rand.fail_at = c.call;
        const long arrays = standalone::live_array_count();
        const host_error e = expect_host_error([&] { run_angle_search(10, start, none); });
        EXPECT_EQ(e.identifier(), error_id::type_mismatch) << c.call;
        EXPECT_EQ(e.arguments().at(0).text, "rand");
        EXPECT_EQ(chain_text(e), c.chain) << "call " << c.call;
        EXPECT_EQ(standalone::live_array_count(), arrays);
    }
}

TEST(PhaseMultistart, EachStartDrawsItsPhasesThenRunsAtMost104Moves)
{
    rand_stand_in rand;
    // Start s draws floor(16 U) = s - 1 in every channel; moves are identities.
    rand.value = [&](std::int32_t rows, std::int32_t) {
        if (rows != 8) return 0.99;
        return (static_cast<double>(rand.count(8, 1) - 1) + 0.5) / 16.0;
    };
    const model_fixture none(0);
    const std::vector<double> p = run_multistart(none);

    // All four costs are 0: the lowest start wins, with its phases.
    EXPECT_EQ(p, std::vector<double>(8, 0.0));
    // Each start: rand(8, 1), then 104 moves of four calls (every move takes
    // the acceptance test).
    ASSERT_EQ(rand.shapes.size(), 4u * (1 + 104 * 4));
    for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(rand.shapes[s * 417], std::pair(8, 1));
}

TEST(PhaseMultistart, NanCostsStopEachRunAfter25RejectionsAndReturnStartOne)
{
    rand_stand_in rand;
    // Start s begins at 4 - s in every channel; the eighth channel turns by
    // -5 steps in every move, which the NaN cost rejects.
    rand.value = [&](std::int32_t rows, std::int32_t) {
        if (rows != 8) return 0.3;
        return (static_cast<double>(4 - rand.count(8, 1)) + 0.5) / 16.0;
    };
    model_fixture nan_target(1);
    nan_target.fy.values[0] = NAN;
    const std::vector<double> p = run_multistart(nan_target);

    EXPECT_EQ(p, std::vector<double>(8, 3.0));
    ASSERT_EQ(rand.shapes.size(), 4u * (1 + 25 * 4));
}

TEST(PhaseMultistart, DrawsAndRunsCarryTheStartSite)
{
    struct draw_case {
        long call;
        const char* chain;
    };
    const draw_case cases[] = {
        {1, "anneal_phases_multistart 10 > rand 79"},
        {2, "anneal_phases_multistart 10 > anneal_phases 162 > randperm 15 > rand 79"},
        {5, "anneal_phases_multistart 10 > anneal_phases 186 > rand 79"},
        // The second start's draw, after the first run's 104 moves.
        {1 + 104 * 4 + 1, "anneal_phases_multistart 10 > rand 79"},
    };
    const model_fixture none(0);
    for (const auto& c : cases) {
        rand_stand_in rand;
        rand.fail_at = c.call;
        const long arrays = standalone::live_array_count();
        const host_error e = expect_host_error([&] { run_multistart(none); });
        EXPECT_EQ(e.identifier(), error_id::type_mismatch);
        EXPECT_EQ(chain_text(e), c.chain) << "call " << c.call;
        EXPECT_EQ(standalone::live_array_count(), arrays);
    }
}

TEST(PhaseMultistart, AShortStackFailsInTheFirstStartsStartCost)
{
    model_fixture short_py(2, 2, 1, 2);
    const host_error e = expect_host_error([&] { run_multistart(short_py); });
    EXPECT_EQ(e.identifier(), error_id::index_out_of_bounds);
    EXPECT_EQ(e.location().array_name, "Py");
    EXPECT_EQ(e.location().function_name, "anneal_phases");
    EXPECT_EQ(e.location().line, 137);
    EXPECT_EQ(e.location().column, 34);
    EXPECT_EQ(e.value(), 2.0);
    EXPECT_EQ(chain_text(e), "anneal_phases_multistart 10");
}

TEST(BestStart, IgnoresNanAndKeepsTheLowerOfEqualCosts)
{
    struct choice {
        double costs[4];
        int best;
    };
    const choice cases[] = {
        {{1, 2, 3, 4}, 0},
        {{3, 1, 1, 2}, 1},
        {{NAN, 2, 1, 1}, 2},
        {{NAN, 5, NAN, 5}, 1},
        {{2, NAN, 1, NAN}, 2},
        {{NAN, NAN, NAN, NAN}, 0},
        {{0.0, -0.0, 0.0, 0.0}, 0},
        {{INFINITY, NAN, INFINITY, 7}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(best_start(c.costs, 4), c.best);
}
