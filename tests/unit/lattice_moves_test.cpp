// The lattice kinds' moves from the last setting: the residuals kept and
// updated move by move equal those made afresh for the setting reached,
// every channel stays within the step of the setting moved from, and a
// pattern a few channels away is met.
#include "track/lattice_moves.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.hpp"
#include "track_paths.hpp"

namespace drivefit {
namespace {

using optimize::optimize_kind;
using optimize::setting8;

double change(optimize_kind kind, double a, double b)
{
    const double d = std::abs(b - a);
    return kind == optimize_kind::phases ? std::min(d, 16.0 - d) : d;
}

TEST(LatticeMoves, KeptResidualsEqualThoseMadeAfreshAndStayWithinTheStep)
{
    constexpr int beads = 10, frames = 200;
    const bead_model stacks = testing::field_bead_model(beads);
    testing::model_fixture f(beads);
    f.px.values = stacks.px;
    f.py.values = stacks.py;
    const double y_offset = optimize::optimize_options{}.y_offset;
    // From frame 0 of a path to the first frame that differs in `channels`
    // channels, each within the box or (box 1) some outside it, where the
    // box must hold.
    struct case_row {
        optimize_kind kind;
        int channels;
        double box;
    };
    for (const case_row c : {case_row{optimize_kind::levels, 3, 2.0}, case_row{optimize_kind::levels, 5, 1.0},
                             case_row{optimize_kind::phases, 3, 2.0}, case_row{optimize_kind::phases, 5, 1.0}}) {
        SCOPED_TRACE(std::string(optimize::kind_name(c.kind)) + " box " + std::to_string(c.box));
        const setting8 from = testing::path_setting(c.kind, 0, frames);
        setting8 goal = from;
        for (int to = 1; to < frames; ++to) {
            goal = testing::path_setting(c.kind, to, frames);
            int changed = 0;
            for (std::size_t e = 0; e < 8; ++e) changed += goal[e] != from[e];
            if (changed >= c.channels) break;
        }
        const testing::frame_targets t = testing::targets_of(stacks, c.kind, goal);
        f.fx.values = t.fx;
        f.fy.values = t.fy;
        const optimize::residual_model model(f.model(), c.kind, 10.0, y_offset);
        track::lattice_mover mover(model);
        const track::moved_setting m = mover.descend(from, {from, c.box}, 0.0, 16);
        EXPECT_GT(m.moves, 0);
        for (std::size_t e = 0; e < 8; ++e) EXPECT_LE(change(c.kind, from[e], m.setting[e]), c.box);

        optimize::residual_scratch afresh;
        optimize::vector8 x;
        for (int e = 0; e < 8; ++e) x[e] = m.setting[static_cast<std::size_t>(e)];
        const double exact = model.cost_at(x, afresh);
        // Each kept residual within the rounding of its terms (1e15 u' S_i u,
        // of the size of the largest target's residual).
        double scale = 0.0;
        for (int i = 0; i < model.residual_count(); ++i) scale = std::max(scale, std::abs(1e15 * model.target(i)));
        for (int i = 0; i < model.residual_count(); ++i)
            EXPECT_NEAR(mover.residuals()[static_cast<std::size_t>(i)], afresh.residuals[i], 1e-12 * scale) << i;
        EXPECT_NEAR(m.screened, exact, 1e-10 * scale * scale);
        double reach = 0.0;
        for (std::size_t e = 0; e < 8; ++e) reach = std::max(reach, change(c.kind, from[e], goal[e]));
        if (c.box >= 2.0) {
            EXPECT_LE(reach, c.box);  // the fixture: reachable within the step
        }
        if (reach <= c.box) {
            // Reachable within the step: met (the exact cost as good as nil).
            EXPECT_EQ(m.setting, goal);
            EXPECT_LE(exact, 1e-20 * scale * scale);
        }
    }
}

}  // namespace
}  // namespace drivefit
