/*
 * Runs the amplitude annealing in two ways and checks what it returns, evaluates and draws. Some
 * tests let it draw from the global stream and count the uniforms taken; the others feed it a
 * short script of uniforms and record each drive vector handed to the cost. The script runs out at
 * the first move's acceptance draw, and the error raised there ends the run after one candidate.
 * Script, record and counter are shared by the tests, so a test sets the ones it reads before it
 * starts a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "anneal/anneal_amplitudes.hpp"
#include <drivefit/mt19937.hpp>
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

// How many uniforms the global stream advanced since `before`.
long uniforms_drawn_since(mt19937_state before)
{
    const mt19937_state now = standalone::get_stream_state();
    // The copy is stepped until index and words both match; the bound lies well above the longest
    // count expected here, 5146 * 11 = 56606.
    for (long n = 0; n < 200000; ++n) {
        if (before.index == now.index &&
            std::equal(std::begin(before.words), std::end(before.words), now.words))
            return n;
        mt_uniform(before);
    }
    // No real count is negative, so a stream that never matches fails the caller's comparison.
    return -1;
}

struct run_result {
    double amplitudes[8];
    double cost;
};

run_result run_level_search(const double* start, const model_fixture& m)
{
    standalone::call_scope call;
    run_result r{};
    const force_model fm = m.model();
    anneal_amplitudes(call.context(), start, fm.px, fm.fx, fm.py, fm.fy, r.amplitudes, &r.cost);
    return r;
}

// A scripted run: uniforms from a queue, costs recorded.
std::deque<double> script;
// Entry 0 is the start, entry 1 the first candidate.
std::vector<drive_vector> seen;
long cost_calls = 0;

void scripted_draws(const call_context& ctx, void*, double* out, int count)
{
    for (int i = 0; i < count; ++i) {
        // Raised as a host error so that it unwinds the annealing, which would otherwise run its
        // whole schedule.
        if (script.empty()) raise_error(ctx, "test:scriptEnded");
        out[i] = script.front();
        script.pop_front();
    }
}

uniform_source scripted_uniforms() { return uniform_source{scripted_draws, nullptr}; }

double recording_cost(const call_context&, const drive_vector& u, const force_model&, double,
                      const cost_sites&)
{
    seen.push_back(u);
    ++cost_calls;
    // A constant cost leaves the candidate equal to the start, which sends the move on to the
    // acceptance draw.
    return 0.0;
}

// Counts cost evaluations of a run on the real cost.
double counting_cost(const call_context& ctx, const drive_vector& u, const force_model& m,
                     double offset, const cost_sites& sites)
{
    ++cost_calls;
    return force_cost(ctx, u, m, offset, sites);
}

// Levels run from 0 to 20 and amplitudes are level - 10, so this start is amplitude 0 in each
// channel.
const double middle[8] = {10, 10, 10, 10, 10, 10, 10, 10};

}  // namespace

TEST(AnnealAmplitudes, NoBeadsAcceptsEveryMoveAndRunsTheFullSchedule)
{
    standalone::seed_stream(1u);
    const mt19937_state before = standalone::get_stream_state();
    model_fixture m(0);
    cost_calls = 0;
    standalone::call_scope call;
    const amplitude_anneal_variant v{draw_order::permutation_first, uniform_source{}, counting_cost,
                                     y_force_offset, &amplitude_anneal_default_sites};
    run_result r{};
    run_amplitude_anneal(call.context(), v, middle, m.model(), r.amplitudes, &r.cost);
    // One evaluation for the start and one per move.
    EXPECT_EQ(cost_calls, 1 + 5146);
    EXPECT_EQ(r.cost, 0.0);
    // Every move takes the acceptance test: 11 uniforms each.
    EXPECT_EQ(uniforms_drawn_since(before), 5146L * 11);
    for (double a : r.amplitudes) {
        EXPECT_GE(a, -10.0);
        EXPECT_LE(a, 10.0);
        EXPECT_EQ(a, std::floor(a));
    }
}

TEST(AnnealAmplitudes, NaNModelRejectsEveryMoveAndStopsAfterTheFirstLevel)
{
    standalone::seed_stream(2u);
    const mt19937_state before = standalone::get_stream_state();
    model_fixture m(2);
    // One NaN target is enough to make the whole cost NaN.
    m.fy.values[1] = std::nan("");
    const double start[8] = {0, 20, 10, 3, 4, 5, 6, 7};
    const run_result r = run_level_search(start, m);
    EXPECT_TRUE(std::isnan(r.cost));
    for (int e = 0; e < 8; ++e) EXPECT_EQ(r.amplitudes[e], start[e] - 10);
    // A rejected move still draws its acceptance uniform: 8 for the permutation, then direction,
    // step and acceptance.
    EXPECT_EQ(uniforms_drawn_since(before), 59L * 11);
}

TEST(AnnealAmplitudes, SameStreamSameResult)
{
    model_fixture m(3);
    unsigned seed = 99;
    m.fill([&] {
        // Unsigned arithmetic wraps, so the sequence is well defined; the upper 24 bits become an
        // entry in [-0.5e-13, 0.5e-13).
        seed = seed * 1103515245u + 12345u;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1e-13;
    });
    standalone::seed_stream(3u);
    const run_result a = run_level_search(middle, m);
    standalone::seed_stream(3u);
    const run_result b = run_level_search(middle, m);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Shows that the runs compared had a real cost, not the zero of an empty model.
    EXPECT_GT(a.cost, 0.0);
}

TEST(AnnealAmplitudes, MoveShiftsTheChannelWherePermutationHoldsEightAroundTheRing)
{
    struct row {
        double start_level, direction, step_uniform, expected_level;
    };
    // The step is floor(21 U) + 1: 4.5 / 21 gives 5, and 18 + 5 = 23 wraps to 2. The half keeps
    // the product away from an integer, where rounding could change the step.
    const row cases[] = {
        {18, 0.7, 4.5 / 21, 2},    // +5 wraps
        {3, 0.2, 6.5 / 21, 17},    // -7 wraps
        {3, 0.2, 20.5 / 21, 3},    // a step of 21 comes back
        {3, 0.5, 0.0 / 21 + 1e-9, 4},  // 0.5 is +1
    };
    for (const row& c : cases) {
        double start[8] = {0, 1, 2, 4, 5, 6, 10, 20};
        start[6] = c.start_level;  // channel 7 moves with these permutation draws
        // Sorting the first eight draws gives the order 2, 3, 4, 5, 6, 7, 8, 1, so 8 stands in
        // place 7.
        script = {0.9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, c.direction, c.step_uniform};
        seen.clear();
        model_fixture m(0);
        standalone::call_scope call;
        const amplitude_anneal_variant v{draw_order::permutation_first, scripted_uniforms(),
                                         recording_cost, y_force_offset,
                                         &amplitude_anneal_default_sites};
        double out[8], cost;
        const auto e = expect_host_error(
            [&] { run_amplitude_anneal(call.context(), v, start, m.model(), out, &cost); });
        EXPECT_EQ(e.identifier(), "test:scriptEnded");  // at the acceptance draw
        ASSERT_EQ(seen.size(), 2u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(seen[0][i], start[i] - 10);
            EXPECT_EQ(seen[1][i], (i == 6 ? c.expected_level : start[i]) - 10) << i;
        }
        // The amplitudes fill the first half of the drive vector; the second half stays zero.
        for (int i = 8; i < 16; ++i) EXPECT_EQ(seen[1][i], 0.0);
    }
}

TEST(AnnealAmplitudes, DirectionFirstVariantReadsTheDirectionBeforeThePermutation)
{
    double start[8] = {0, 1, 2, 4, 5, 6, 18, 20};
    // Read permutation first, these draws would put 8 in place 6 and leave channel 7 at 18, so the
    // check below tells the two orders apart.
    script = {0.7, 0.9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 4.5 / 21};
    seen.clear();
    model_fixture m(0);
    standalone::call_scope call;
    const amplitude_anneal_variant v{draw_order::direction_first, scripted_uniforms(),
                                     recording_cost, y_force_offset,
                                     &amplitude_anneal_default_sites};
    double out[8], cost;
    expect_host_error([&] { run_amplitude_anneal(call.context(), v, start, m.model(), out, &cost); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1][6], 2.0 - 10);
}

TEST(AnnealAmplitudes, BadStartLevelsAndShortArraysRaiseAtTheStartSites)
{
    model_fixture good(1);
    double start[8] = {10, 10, 10, 10, 10, 10, 10, 10};
    struct row {
        double value;
        const char* id;
    };
    for (const row r : {row{20.5, error_id::non_integer}, row{21, error_id::index_out_of_bounds},
                        row{-1, error_id::index_out_of_bounds}}) {
        start[3] = r.value;
        start[5] = 30;  // a later bad channel is not the one reported
        const auto e = expect_host_error([&] { run_level_search(start, good); });
        EXPECT_EQ(e.identifier(), r.id);
        EXPECT_EQ(e.location().line, 136);
        EXPECT_EQ(e.location().column, 11);
        if (r.id == error_id::index_out_of_bounds) {
            // The reported value is the 1-based index: level 21 gives 22, level -1 gives 0.
            EXPECT_EQ(e.value(), r.value + 1);
        }
    }

    // Px holds two beads and the other arrays three, so reading bead 3 fails.
    model_fixture short_px(2, 3, 3, 3);
    const auto e = expect_host_error([&] { run_level_search(middle, short_px); });
    EXPECT_EQ(e.location().array_name, "Px");
    EXPECT_EQ(e.location().line, 139);
    EXPECT_EQ(e.value(), 3);
}
