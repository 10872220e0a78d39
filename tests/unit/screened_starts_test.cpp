// The first starts of "angles" and "phases" on many residuals, screened on
// a few dozen of them: the subset's forms, targets and bits; targets a
// setting meets, met on every team alike; targets out of reach, left to
// the starts (their bits before the screen are in the result record).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/portable_math.hpp"
#include "optimize/drive_optimize.hpp"
#include "optimize/residual_model.hpp"
#include "optimize/residual_subset.hpp"
#include "random_forms.hpp"

using namespace drivefit;
using namespace drivefit::optimize;
using drivefit::testing::random_model;
using drivefit::testing::solve;

namespace {

const setting8 step_truth{3, 14, 0, 7, 9, 2, 11, 5};
const setting8 angle_truth{3.4, 14.1, 0.6, 7.25, 9.9, 2.3, 11.7, 5.05};

// The example's physics: sixty beads (120 residuals) screen the kinds of
// eight unknowns, a hundred those of sixteen ("drives").
struct field_model : random_model {
    field_model(optimize_kind kind, double noise, int beads = 60) : random_model(beads, 17)
    {
        use_field_physics();
        if (kind == optimize_kind::drives) {
            drive_vector u{};
            for (std::size_t e = 0; e < 8; ++e) {
                const portable::sin_cos turn = portable::sincos(0.7 * double(e) - 2.0);
                u[e] = (2.0 + double(e)) * turn.cos;
                u[e + 8] = (2.0 + double(e)) * turn.sin;
            }
            drivefit::testing::aim_at_drive(*this, u);
        } else {
            aim_at(kind, kind == optimize_kind::phases ? step_truth : angle_truth);
        }
        for (std::size_t k = 0; k < m.fx.values.size(); ++k) m.fx.values[k] *= 1.0 + noise * std::sin(1.0 + double(k));
    }

    // The cost of the setting a search returned.
    double cost_of(optimize_kind kind, const optimize_result& r) const
    {
        if (kind != optimize_kind::drives) return cost(kind, r.setting);
        drive_vector u{};
        for (std::size_t e = 0; e < 8; ++e) {
            u[e] = r.drive[e].real();
            u[e + 8] = r.drive[e].imag();
        }
        standalone::call_scope scope;
        return force_cost(scope.context(), u, m.model(), y_force_offset, {});
    }
};

// One thread and four found the same.
void expect_same(const optimize_result& one, const optimize_result& team, const std::string& what)
{
    EXPECT_EQ(one.setting, team.setting) << what;
    EXPECT_EQ(one.drive, team.drive) << what;
    EXPECT_EQ(one.cost, team.cost) << what;
    EXPECT_EQ(one.starts_run, team.starts_run) << what;
    EXPECT_EQ(one.evaluations, team.evaluations) << what;
    EXPECT_EQ(one.why, team.why) << what;
}

}  // namespace

// Every residual, chosen in order, is the whole model to the bit; a spread
// subset takes only residuals in use (a zero x stack leaves the y ones),
// evenly through the model.
TEST(ResidualSubset, IsTheWholeModelsResidualsToTheBit)
{
    random_model rm(12, 5);
    const residual_model whole(rm.m.model(), optimize_kind::angles, 10.0, y_force_offset);
    std::vector<int> every(static_cast<std::size_t>(whole.residual_count()));
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<int>(i);
    const residual_model same(whole, every);
    vector8 x;
    for (int e = 0; e < 8; ++e) x[e] = angle_truth[static_cast<std::size_t>(e)];
    matrix8 H, H_same;
    vector8 g, g_same;
    EXPECT_EQ(whole.cost_and_normal_equations(x, H, g), same.cost_and_normal_equations(x, H_same, g_same));
    EXPECT_EQ(H, H_same);
    EXPECT_EQ(g, g_same);

    for (std::size_t k = 0; k < rm.m.px.values.size(); ++k) rm.m.px.values[k] = 0.0;
    const residual_model y_only(rm.m.model(), optimize_kind::angles, 10.0, y_force_offset);
    EXPECT_EQ(spread_residuals(y_only, 4), (std::vector<int>{1, 7, 13, 19}));
    EXPECT_EQ(spread_residuals(y_only, 40).size(), 12u);  // all in use, where fewer
    const residual_model two(y_only, {7, 19});
    ASSERT_EQ(two.residual_count(), 2);
    EXPECT_EQ(two.target(0), y_only.target(7));
    EXPECT_EQ(two.target(1), y_only.target(19));
    EXPECT_FALSE(screening_subset(y_only, 1e-12).has_value());  // twelve in use: nothing to gain
}

// Targets a setting meets, at many beads: a screened start meets them on
// the whole model, the same one on one thread and on four.
TEST(ScreenedStarts, MeetReachableTargetsAtManyBeadsOnEveryTeamAlike)
{
    const std::pair<optimize_kind, int> cases[] = {
        {optimize_kind::angles, 60}, {optimize_kind::phases, 60}, {optimize_kind::drives, 100}};
    for (const auto& [kind, beads] : cases)
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            const field_model rm(kind, 0.0, beads);
            optimize_options opts;
            opts.threads = 1;
            const optimize_result one = solve(rm, kind, opts, seed);
            opts.threads = 4;
            const optimize_result team = solve(rm, kind, opts, seed);
            const std::string what = std::string(kind_name(kind)) + ", seed " + std::to_string(seed);
            EXPECT_EQ(one.why, stop_reason::tolerance_reached) << what;
            EXPECT_LE(one.cost, 1e-12 * rm.cost(optimize_kind::amplitudes, setting8{})) << what;
            EXPECT_EQ(one.cost, rm.cost_of(kind, one)) << what;
            expect_same(one, team, what);
        }
}

// Targets out of reach: no screened start meets them, so the starts run
// from their own points and the patience ends them, on every team alike.
TEST(ScreenedStarts, LeaveUnreachableTargetsToTheStarts)
{
    for (optimize_kind kind : {optimize_kind::angles, optimize_kind::phases}) {
        const field_model rm(kind, 0.3);
        optimize_options opts;
        opts.threads = 1;
        const optimize_result one = solve(rm, kind, opts, 4);
        opts.threads = 4;
        const optimize_result team = solve(rm, kind, opts, 4);
        EXPECT_EQ(one.why, stop_reason::patience) << kind_name(kind);
        EXPECT_GE(one.starts_run, settings.screened_starts) << kind_name(kind);
        EXPECT_EQ(one.cost, rm.cost_of(kind, one)) << kind_name(kind);
        expect_same(one, team, kind_name(kind));
    }
}
