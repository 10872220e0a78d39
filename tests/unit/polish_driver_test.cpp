#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/force_model.hpp"
#include "refine/anneal_amplitudes_multistart_refinement.hpp"
#include "refine/parallel_loop.hpp"
#include "refine/reduced_objective_constants.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Uniforms one start of a NaN model consumes: its 8 levels, then 59 moves
// (all rejected, each with its acceptance draw) of 11 uniforms.
constexpr int nan_start_draws = 8 + 59 * 11;

// The level indices drawn after `skip` uniforms of the stream of `seed`.
std::array<double, 8> start_levels(std::uint32_t seed, int skip)
{
    mt19937_state s(seed);
    for (int i = 0; i < skip; ++i) mt_uniform(s);
    std::array<double, 8> x0;
    for (double& x : x0) x = std::floor(21.0 * mt_uniform(s));
    return x0;
}

// One bead whose x-target is NaN: every cost is NaN and every move rejected,
// so each start ends where it began.
struct nan_model : model_fixture {
    nan_model() : model_fixture(1) { fx.values[0] = not_a_number; }
};

// A fresh polish state (streams seeded 1 ... 4) run on at most `team` threads.
struct seeded_streams {
    explicit seeded_streams(int team)
    {
        omp_set_num_threads(team);
        state.model.create(call.context());
    }
    standalone::call_scope call;
    polish_state state;
};

}  // namespace

// With four threads start s draws from the stream of seed s; the streams go
// on into the next call. On a NaN model each start's result is its levels
// minus 10, so the result shows exactly which uniforms each start used.
TEST(PolishStarts, EachStartDrawsFromItsThreadsStreamAndTheStreamsContinue)
{
    seeded_streams streams(4);
    const nan_model m;
    for (int call = 0; call < 2; ++call) {
        polish_starts out;
        run_polish_starts(streams.call.context(), m.model(), streams.state.streams, out);
        for (int s = 0; s < 4; ++s) {
            const std::array<double, 8> x0 =
                start_levels(static_cast<std::uint32_t>(s + 1), call * nan_start_draws);
            EXPECT_TRUE(std::isnan(out.costs[s]));
            for (int e = 0; e < 8; ++e) EXPECT_EQ(out.amplitudes[s][e], x0[e] - 10.0) << s << e;
        }
    }
}

// One thread runs all four starts from stream 0, in start order.
TEST(PolishStarts, OneThreadRunsTheStartsInOrderFromTheFirstStream)
{
    seeded_streams streams(1);
    const nan_model m;
    polish_starts out;
    run_polish_starts(streams.call.context(), m.model(), streams.state.streams, out);
    for (int s = 0; s < 4; ++s) {
        const std::array<double, 8> x0 = start_levels(1, s * nan_start_draws);
        for (int e = 0; e < 8; ++e) EXPECT_EQ(out.amplitudes[s][e], x0[e] - 10.0) << s << e;
    }
}

// The anneals score with this search's y-offset: each final cost is the cost
// of the final amplitudes with 9.017992056151775e-13 subtracted from f_y.
TEST(PolishStarts, CostsUseThePolishYOffset)
{
    seeded_streams streams(4);
    model_fixture m(3);
    std::uint32_t x = 12345;
    m.fill([&] {
        x = x * 1103515245u + 12345u;
        return (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1e-13;
    });
    polish_starts out;
    run_polish_starts(streams.call.context(), m.model(), streams.state.streams, out);
    for (int s = 0; s < 4; ++s) {
        drive_vector u{};
        for (int e = 0; e < 8; ++e) u[e] = out.amplitudes[s][e];
        const cost_sites sites{};
        EXPECT_EQ(out.costs[s], force_cost_reference(streams.call.context(), u, m.model(),
                                                     reduced_constants.polish_y_force_offset,
                                                     sites))
            << s;
    }
}

// A missing bead fails every start; the error reaches the caller after the
// join, and the next loop runs.
TEST(PolishStarts, AnErrorInAStartReachesTheCallerAfterTheJoin)
{
    seeded_streams streams(4);
    model_fixture short_py(2, 2, 1, 2);
    const host_error e = expect_host_error([&] {
        polish_starts out;
        run_polish_starts(streams.call.context(), short_py.model(), streams.state.streams, out);
    });
    EXPECT_EQ(e.identifier(), "drivefit:indexOutOfBounds");
    const nan_model m;
    polish_starts out;
    EXPECT_NO_THROW(run_polish_starts(streams.call.context(), m.model(), streams.state.streams, out));
}

// A worker keeps its error through the plug-in's locker when the state has
// one: once per failed thread, and the lowest failed iteration still wins.
TEST(PolishStarts, WorkersKeepTheirErrorsThroughTheLocker)
{
    omp_set_num_threads(4);
    static int locked_calls;
    locked_calls = 0;
    standalone::call_scope call;
    call.state().locker = [](void (*routine)(void*), void* data) {
#pragma omp critical(polish_test_locker)
        {
            ++locked_calls;
            routine(data);
        }
    };
    const host_error e = expect_host_error([&] {
        parallel_loop(call.context(), 4, 0, 3, [](const call_context& ctx, std::int32_t i) {
            if (i != 0) raise_error(ctx, i == 1 ? "test:one" : "test:later");
        });
    });
    EXPECT_EQ(e.identifier(), "test:one");
    EXPECT_EQ(locked_calls, 3);
}

TEST(StartDifferences, TurnedSoThatTheFirstIsNotNegative)
{
    struct row {
        std::array<double, 8> a;
        difference_vector d;
    };
    const row rows[] = {
        {{0, 2, 4, 6, 8, 10, 10, 10}, {2, 2, 2, 2, 2, 0, 0}},
        // d(1) < 0: every difference changes sign.
        {{5, 3, 4, -1, -1, 9, 0, 10}, {2, -1, 5, 0, -10, 9, -10}},
        // d(1) = 0: kept as they are, not multiplied by the sign of 0.
        {{1, 1, 4, -2, -2, 7, -10, 10}, {0, 3, -6, 0, 9, -17, 20}},
        {{-3, -3, -3, -3, -3, -3, -3, -3}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) EXPECT_EQ(start_differences(r.a.data()), r.d);
}

TEST(AmplitudesOfDifferences, CentredAndFittedIntoTheRange)
{
    struct row {
        difference_vector r;
        std::array<double, 8> out;
    };
    const row rows[] = {
        {{1, 1, 1, 1, 1, 1, 1}, {-3.5, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 3.5}},
        // Centred (-32.5, -12.5, 7.5 x 6), up by 22.5, down by 20, clamped.
        {{20, 20, 0, 0, 0, 0, 0}, {-10, -10, 10, 10, 10, 10, 10, 10}},
        // Centred (15, 15, -5 x 6), down by 5; nothing clamped.
        {{0, -20, 0, 0, 0, 0, 0}, {10, 10, -10, -10, -10, -10, -10, -10}},
        // A span of exactly 20 shifts rigidly from below.
        {{0, 0, 0, 0, 0, 0, 20}, {-10, -10, -10, -10, -10, -10, -10, 10}},
        {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const row& r : rows) {
        std::array<double, 8> out;
        amplitudes_of_differences(r.r, out.data());
        EXPECT_EQ(out, r.out);
    }
}

// A NaN difference makes every later amplitude NaN, the mean too; NaN is
// neither below nor above the range, and the clamp gives 10 for it.
TEST(AmplitudesOfDifferences, NanClampsToTheTop)
{
    std::array<double, 8> out;
    amplitudes_of_differences({1, not_a_number, 0, 0, 0, 0, 0}, out.data());
    for (double v : out) EXPECT_EQ(v, 10.0);
}

// --- The whole search ---

namespace {

struct constraints {
    std::vector<double> A = std::vector<double>(57 * 7, 0.0);
    std::vector<double> b = std::vector<double>(57, 0.0);
};

}  // namespace

// On the NaN model start 1 (seed 1: levels 8, 15, ...) is chosen, so its
// first difference is 7. A row d(1) <= 6 refuses the start; d(1) <= 7 (equal
// is satisfied) lets the refinement run.
TEST(Polish, InfeasibleStart)
{
    const nan_model m;
    const std::array<double, 8> x0 = start_levels(1, 0);
    ASSERT_EQ(x0[1] - x0[0], 7.0);
    for (double bound : {6.0, 7.0}) {
        seeded_streams streams(4);
        constraints c;
        c.A[0] = 1.0;
        c.b[0] = bound;
        double out[8];
        const auto search = [&] {
            anneal_amplitudes_multistart_refinement(streams.call.context(), streams.state, &m.px.header,
                                                    &m.fx.header, &m.py.header, &m.fy.header,
                                                    c.A.data(), c.b.data(), out);
        };
        if (bound == 6.0) {
            const host_error e = expect_host_error(search);
            EXPECT_EQ(e.message(), "Infeasible starting values (linear inequalities failed).");
        } else {
            EXPECT_NO_THROW(search());
        }
    }
}

// With A = 0 and b = 0 every point is feasible, and on the NaN model every
// objective value is NaN: the search shrinks onto its start and the result
// is start 1's amplitudes, centred and fitted.
TEST(Polish, ResultOnANanModelIsTheChosenStartCentredAndFitted)
{
    const nan_model m;
    const std::array<double, 8> x0 = start_levels(1, 0);
    seeded_streams streams(4);
    constraints c;
    double out[8];
    anneal_amplitudes_multistart_refinement(streams.call.context(), streams.state, &m.px.header, &m.fx.header,
                                            &m.py.header, &m.fy.header, c.A.data(), c.b.data(),
                                            out);
    double mean = 0.0;
    for (double x : x0) mean += x - x0[0];
    mean /= 8.0;
    double want[8];
    double least = 0.0, greatest = 0.0;
    for (int e = 0; e < 8; ++e) {
        want[e] = (x0[e] - x0[0]) - mean;
        least = e == 0 || want[e] < least ? want[e] : least;
        greatest = e == 0 || want[e] > greatest ? want[e] : greatest;
    }
    const double shift = least < -10.0 ? -10.0 - least : greatest > 10.0 ? 10.0 - greatest : 0.0;
    for (int e = 0; e < 8; ++e) EXPECT_NEAR(out[e], want[e] + shift, 1e-12) << e;
}

// No beads: every start costs 0, start 1 is chosen, and the refinement runs
// on the constant fallback objective; the result lies in the range.
TEST(Polish, NoBeads)
{
    seeded_streams streams(4);
    const model_fixture m(0);
    constraints c;
    double out[8];
    anneal_amplitudes_multistart_refinement(streams.call.context(), streams.state, &m.px.header, &m.fx.header,
                                            &m.py.header, &m.fy.header, c.A.data(), c.b.data(),
                                            out);
    for (double v : out) {
        EXPECT_GE(v, -10.0);
        EXPECT_LE(v, 10.0);
    }
}
