// drivefit::tracker: smooth reachable paths are met on every frame within
// the slew, a jump of the targets never breaks max_step, the results do
// not depend on the threads, and bad options and frames are refused.
#include <drivefit/tracker.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include "same_bits.hpp"
#include "test_support.hpp"
#include "track_paths.hpp"

namespace drivefit {
namespace {

using optimize::optimize_kind;
using testing::frame_targets;

// The kinds pair up two ways. Levels and phases sit on whole numbers while amplitudes and angles
// are continuous, and phases and angles wrap at 16 while the other two do not. The step limits and
// distances below branch on these pairs.
constexpr optimize_kind kinds[] = {optimize_kind::levels, optimize_kind::amplitudes, optimize_kind::phases,
                                   optimize_kind::angles};

// The largest move of a single channel between two settings, which is the quantity max_step
// bounds, rather than a sum over the eight channels.
double largest_change(optimize_kind kind, const optimize::setting8& a, const optimize::setting8& b)
{
    double largest = 0.0;
    for (std::size_t e = 0; e < 8; ++e) {
        double d = std::abs(b[e] - a[e]);
        // Phases are a circle of period 16, so the shorter way round counts: 15.5 to 0.5 differs
        // by 15 but is a move of 1. This needs both values within one period, as path_setting
        // leaves them.
        if (testing::phase_kind(kind)) d = std::min(d, 16.0 - d);
        largest = std::max(largest, d);
    }
    return largest;
}

// Each frame's targets are computed from a setting on the same stacks, so a setting that meets
// them exactly exists.
std::vector<frame_targets> path_targets(const bead_model& m, optimize_kind kind, int frames)
{
    std::vector<frame_targets> out;
    for (int t = 0; t < frames; ++t) out.push_back(testing::targets_of(m, kind, testing::path_setting(kind, t, frames)));
    return out;
}

TEST(Tracker, MeetsEverySmoothReachablePathFrameWithinItsSlew)
{
    const bead_model m = testing::field_bead_model(10);
    constexpr int frames = 60;
    for (optimize_kind kind : kinds) {
        SCOPED_TRACE(optimize::kind_name(kind));
        // Measured on the settings as path_setting returns them, after rounding for the lattice
        // kinds, so the limit below is one the path itself can keep.
        double path_step = 0.0;
        for (int t = 1; t < frames; ++t)
            path_step = std::max(path_step, largest_change(kind, testing::path_setting(kind, t - 1, frames),
                                                           testing::path_setting(kind, t, frames)));
        track::track_options o;
        o.search.start = testing::path_setting(kind, 0, frames);
        // A channel moves less than 1 per frame here before rounding, so a lattice path steps by
        // at most 1 and the limit comes out as 2. The continuous kinds get twice the path's own
        // largest step.
        o.max_step = testing::continuous(kind) ? 2.0 * path_step : std::max(2.0, path_step);
        tracker tr(m, kind, o);
        // Starting from the given start puts the first frame under the step limit as well.
        optimize::setting8 before = *o.search.start;
        int searched = 0;
        for (const frame_targets& f : path_targets(m, kind, frames)) {
            const track::frame_result r = tr.step(f.fx, f.fy);
            EXPECT_LE(r.cost, 1e-6 * r.idle_cost) << "frame " << tr.frames();
            EXPECT_LE(largest_change(kind, before, r.setting), o.max_step);
            // The cost reported is the setting's exact one, however it was found.
            bead_model frame = m;
            // The copy takes the stacks from m and this frame's targets, so the cost is recomputed
            // independently of the tracker's state.
            frame.fx = f.fx;
            frame.fy = f.fy;
            EXPECT_TRUE(testing::same_bits(r.cost, drive_cost_and_forces(frame.view(), testing::drive_of(kind, r.setting)).cost))
                << "frame " << tr.frames();
            searched += r.searched;
            before = r.setting;
        }
        // With 60 frames, at most 3 may need a search.
        EXPECT_LE(searched, frames / 20);  // the warm start alone almost always hits
        EXPECT_EQ(tr.frames(), frames);
    }
}

TEST(Tracker, AJumpOfTheTargetsNeverBreaksMaxStepAndTheResultsDoNotDependOnThreads)
{
    const bead_model m = testing::field_bead_model(6);
    constexpr int frames = 24;
    for (optimize_kind kind : kinds) {
        SCOPED_TRACE(optimize::kind_name(kind));
        std::vector<frame_targets> targets = path_targets(m, kind, frames);
        // A new pattern from the middle on: a path half a period ahead.
        for (int t = frames / 2; t < frames; ++t)
            targets[static_cast<std::size_t>(t)] =
                testing::targets_of(m, kind, testing::path_setting(kind, t + frames / 2, frames));
        std::vector<std::vector<track::frame_result>> runs;
        for (int threads : {1, 3}) {
            track::track_options o;
            // One lattice step is the tightest limit that still lets the lattice kinds move.
            o.max_step = testing::continuous(kind) ? 0.375 : 1.0;
            o.search.starts = 16;
            o.search.threads = threads;
            // Both runs build a new tracker from the same seed, which leaves the thread count as
            // their one difference.
            tracker tr(m, kind, o, mt19937_state(7u));
            std::vector<track::frame_result> results;
            for (const frame_targets& f : targets) {
                const optimize::setting8 before = results.empty() ? optimize::setting8{} : results.back().setting;
                results.push_back(tr.step(f.fx, f.fy));
                // The first frame has no predecessor, since no start was given, so its distance
                // from the zero placeholder is not checked.
                if (results.size() > 1) {
                    EXPECT_LE(largest_change(kind, before, results.back().setting), o.max_step);
                }
            }
            runs.push_back(results);
        }
        int fallbacks = 0;
        for (std::size_t t = 0; t < runs[0].size(); ++t) {
            EXPECT_EQ(runs[0][t].setting, runs[1][t].setting) << "frame " << t;
            EXPECT_TRUE(testing::same_bits(runs[0][t].cost, runs[1][t].cost));
            fallbacks += runs[0][t].fallback;
        }
        EXPECT_TRUE(runs[0][0].searched);  // no start: the first frame is a full search
        EXPECT_GE(fallbacks, 1);           // the jump left the warm setting behind
    }
}

TEST(Tracker, OnNoisyTargetsStaysNextToTheColdOptimum)
{
    // Up to 5 % noise on every target: unreachable, with many basins; the
    // optima kept beside the tracked one follow those that become lowest.
    const bead_model m = testing::field_bead_model(6);
    constexpr int frames = 30;
    for (optimize_kind kind : kinds) {
        SCOPED_TRACE(optimize::kind_name(kind));
        mt19937_state noise(11u);
        track::track_options o;
        o.search.start = testing::path_setting(kind, 0, frames);
        tracker tr(m, kind, o, mt19937_state(3u));
        int near = 0;
        for (int t = 0; t < frames; ++t) {
            frame_targets f = testing::targets_of(m, kind, testing::path_setting(kind, t, frames));
            // The factor runs from 0.95 to 1.05 as the draw goes from 0 to 1. Both vectors are
            // walked with the length of fx, so they must be equally long.
            for (double* v : {f.fx.data(), f.fy.data()})
                for (std::size_t k = 0; k < f.fx.size(); ++k) v[k] *= 1.0 + 0.1 * (mt_uniform(noise) - 0.5);  // within 5 %
            const track::frame_result r = tr.step(f.fx, f.fy);
            bead_model frame = m;
            frame.fx = f.fx;
            frame.fy = f.fy;
            // A stream of its own per frame keeps the cold search independent of the tracker and
            // of the other frames.
            mt19937_state cold_stream(100u + static_cast<std::uint32_t>(t));
            optimize::optimize_options cold;
            cold.threads = 1;
            const double best = drive_optimize(frame, kind, cold, cold_stream).cost;
            // A tracked cost below the cold one also counts, as the cold search is itself no
            // proven optimum.
            near += r.cost <= best * (1.0 + 1e-3);
        }
        // Multiplying first gives 270 / 10 = 27, so three frames may miss; 9 / 10 alone would be
        // zero in integers.
        EXPECT_GE(near, frames * 9 / 10);
    }
}

TEST(Tracker, RefusesBadOptionsAndFramesAndGoesOnAfterwards)
{
    const bead_model m = testing::field_bead_model(4);
    // Only the constructor runs inside, so the error has to be raised there and not at the first
    // step.
    const auto identifier = [&](optimize_kind kind, track::track_options o) {
        return testing::expect_host_error([&] { tracker tr(m, kind, o); }).identifier();
    };
    track::track_options o;
    o.max_step = 0.0;
    EXPECT_EQ(identifier(optimize_kind::amplitudes, o), "drivefit:invalidOption");
    o.max_step = 0.5;  // less than a lattice step
    EXPECT_EQ(identifier(optimize_kind::levels, o), "drivefit:invalidOption");
    // Resetting before each case leaves a single bad value in the options.
    o = {};
    o.fallback_factor = 0.5;
    EXPECT_EQ(identifier(optimize_kind::angles, o), "drivefit:invalidOption");
    o = {};
    // The 16 is one full period, just outside the range of a phase, which ends below it.
    o.search.start = optimize::setting8{0, 0, 0, 16, 0, 0, 0, 0};
    EXPECT_EQ(identifier(optimize_kind::phases, o), "drivefit:invalidOption");
    o = {};
    o.search.starts = 0;
    EXPECT_EQ(identifier(optimize_kind::phases, o), "drivefit:invalidOption");
    EXPECT_EQ(identifier(static_cast<optimize_kind>(9), {}), "drivefit:unknownKind");

    tracker tr(m, optimize_kind::amplitudes, {});
    const frame_targets f = testing::targets_of(m, optimize_kind::amplitudes, testing::path_setting(optimize_kind::amplitudes, 0, 10));
    const track::frame_result first = tr.step(f.fx, f.fy);
    std::vector<double> short_fx(f.fx.begin(), f.fx.end() - 1);
    EXPECT_EQ(testing::expect_host_error([&] { tr.step(short_fx, f.fy); }).identifier(), "drivefit:typeMismatch");
    // The refused step is not counted and leaves the last result in place, so the next good frame
    // becomes the second.
    EXPECT_EQ(tr.frames(), 1);
    EXPECT_EQ(tr.last().setting, first.setting);
    const track::frame_result again = tr.step(f.fx, f.fy);  // the same targets: the same optimum
    EXPECT_LE(again.cost, 1e-6 * again.idle_cost);
    EXPECT_EQ(tr.frames(), 2);
}

}  // namespace
}  // namespace drivefit
