// The amplitude kinds' first start from the lifted problem: on reachable
// targets with at least as many independent residuals as X = a a' has
// unknowns it is the setting itself (up to its sign, which costs the same),
// and with fewer (the example's physics at ten beads) it still descends to
// a hit, moved into the box along a direction the forms leave free; a zero
// stack gives no start, and NaN in a form none either.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "optimize/descent.hpp"
#include "optimize/lifted_start.hpp"
#include "optimize/residual_model.hpp"
#include "random_forms.hpp"

using namespace drivefit;
using namespace drivefit::optimize;
using drivefit::testing::random_model;

namespace {

const setting8 truth{4.25, -3.5, 7.75, 1.5, -6.125, 2, 5.5, -0.75};

vector8 as_vector(const setting8& s) { return Eigen::Map<const vector8>(s.data()); }

residual_model residuals_of(const random_model& rm)
{
    return residual_model(rm.m.model(), optimize_kind::amplitudes, 10.0, y_force_offset);
}

// The example's physics at ten beads (20 residuals, fewer than X's 36
// unknowns) aimed at each of these settings.
const setting8 ten_bead_truths[] = {truth, {-9, 2.5, 0.25, -4, 6, -1.5, 3, 8}, {1, 1, -2, 7.5, -7.5, 0, 9.75, -3}};

void aim_field_physics_at(random_model& rm, const setting8& goal)
{
    rm.use_field_physics();
    rm.aim_at(optimize_kind::amplitudes, goal);
}

}  // namespace

TEST(LiftedStart, IsTheSettingWhereTheResidualsDetermineIt)
{
    for (const int beads : {20, 100}) {
        random_model rm(beads, 11);
        rm.aim_at(optimize_kind::amplitudes, truth);
        const auto a = lifted_start(residuals_of(rm), amplitude_constraints(10.0, 0, nullptr, nullptr));
        ASSERT_TRUE(a.has_value()) << beads;
        const vector8 t = as_vector(truth);
        const double off = std::min((a->start - t).norm(), (a->start + t).norm());
        EXPECT_LT(off, 1e-6 * t.norm()) << beads << " beads";
    }
}

TEST(LiftedStart, DescendsToAHitWithFewerResidualsThanUnknowns)
{
    for (const setting8& goal : ten_bead_truths) {
        random_model rm(10, 1);
        aim_field_physics_at(rm, goal);
        const residual_model model = residuals_of(rm);
        const linear_constraints box = amplitude_constraints(10.0, 0, nullptr, nullptr);
        const auto a = lifted_start(model, box);
        ASSERT_TRUE(a.has_value()) << goal[0];
        standalone::call_scope scope;
        vector8 x = a->start;
        ASSERT_TRUE(make_feasible(scope.context(), box, x, clock_type::time_point::max()));
        const double idle = rm.cost(optimize_kind::amplitudes, setting8{});
        const auto d = descend(scope.context(), model, box, x, 1e-15, clock_type::time_point::max());
        EXPECT_LE(d.cost, 1e-12 * idle) << goal[0];
    }
}

// Its steps are predicted well, so a damping that may fall by thirty a
// step reaches the search's end (half its tolerance) in fewer evaluations
// than one that falls by a third, and no worse a cost.
TEST(LiftedStart, ItsFasterDampingFallSavesEvaluations)
{
    std::int64_t third = 0, thirtieth = 0;
    for (const setting8& goal : ten_bead_truths) {
        random_model rm(10, 1);
        aim_field_physics_at(rm, goal);
        const residual_model model = residuals_of(rm);
        const linear_constraints box = amplitude_constraints(10.0, 0, nullptr, nullptr);
        const auto a = lifted_start(model, box);
        ASSERT_TRUE(a.has_value()) << goal[0];
        standalone::call_scope scope;
        const double enough = 0.5e-12 * rm.cost(optimize_kind::amplitudes, setting8{});
        const auto descent = [&](double least_fall) {
            return descend(scope.context(), model, linear_constraints{}, a->start, 1e-8, clock_type::time_point::max(),
                           enough, damping_rule{settings.initial_damping, least_fall});
        };
        const auto slow = descent(settings.damping_least_fall);
        const auto fast = descent(settings.damping_least_fall_lifted);
        EXPECT_LE(fast.cost, enough) << goal[0];
        EXPECT_LE(fast.evaluations, slow.evaluations) << goal[0];
        third += slow.evaluations;
        thirtieth += fast.evaluations;
    }
    EXPECT_LT(thirtieth, third);
}

TEST(LiftedStart, NoneWhereTheFormsGiveNoDirection)
{
    random_model zero(5, 4);
    for (auto* p : {&zero.m.px, &zero.m.py})
        for (double& v : p->values) v = 0.0;
    zero.aim_at(optimize_kind::amplitudes, truth);
    const linear_constraints box = amplitude_constraints(10.0, 0, nullptr, nullptr);
    EXPECT_FALSE(lifted_start(residuals_of(zero), box).has_value()) << "a zero stack";

    random_model broken(5, 4);
    broken.aim_at(optimize_kind::amplitudes, truth);
    broken.m.px.at(3, 2, 2) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(lifted_start(residuals_of(broken), box).has_value()) << "NaN in a form";
}

// The example's forces do not change when every amplitude moves by the
// same amount, and the least-norm X stands for the setting less its mean:
// here a channel of 22 in a box of 10. The start moves along that
// direction into the box, and its descent meets the targets.
TEST(LiftedStart, MovesAlongADirectionTheFormsLeaveFreeIntoTheBox)
{
    const setting8 far_from_its_mean{10, -6, -6, -6, -6, -6, -6, -6};
    random_model rm(30, 1);
    rm.use_field_physics();
    rm.aim_at(optimize_kind::amplitudes, far_from_its_mean);
    const residual_model model = residuals_of(rm);
    const linear_constraints box = amplitude_constraints(10.0, 0, nullptr, nullptr);
    const auto a = lifted_start(model, box);
    ASSERT_TRUE(a.has_value());
    EXPECT_LE(a->start.cwiseAbs().maxCoeff(), 10.0);
    ASSERT_TRUE(a->free_direction.has_value());
    standalone::call_scope scope;
    const auto d = descend(scope.context(), model, box, a->start, 1e-15, clock_type::time_point::max());
    EXPECT_LE(d.cost, 1e-12 * rm.cost(optimize_kind::amplitudes, setting8{}));
}

// Diagonal forms whose first channel is `first` times the others (and
// `second` for the second channel): the sum of their squares has
// eigenvalues first^2 L, second^2 L and L six times. A direction is free
// where the smallest is below 1e-9 of the largest and the next above it:
// the cases far from that line are decided by bounds from the trace, the
// ones near it by the eigenvalues, and both the same way.
TEST(LiftedStart, AFreeDirectionWhereTheSquaresSumHasOneEigenvalueBelowTheShare)
{
    struct {
        double first_squared, second_squared;
        bool free;
    } const cases[] = {
        {0.0, 1.0, true},        // exactly singular
        {0.5e-9, 1.0, true},     // below an eighth of the share of the trace
        {0.95e-9, 1.0, true},    // near the line, below it
        {1.05e-9, 1.0, false},   // near the line, above it
        {5e-9, 1.0, false},
        {1e-8, 1.0, false},      // above the share of the trace
        {0.0, 0.0, false},       // two directions
        {0.0, 0.5e-9, false},
    };
    for (const auto& c : cases) {
        random_model rm(10, 3);
        for (auto* p : {&rm.m.px, &rm.m.py})
            for (double& v : p->values) v = 0.0;
        for (auto* p : {&rm.m.px, &rm.m.py})
            for (int k = 1; k <= 10; ++k) {
                const double v = (1.0 + 0.1 * k) * 1e-17;
                for (int e = 1; e <= 8; ++e)
                    p->at(k, e, e) = v * (e == 1 ? std::sqrt(c.first_squared) : e == 2 ? std::sqrt(c.second_squared) : 1.0);
            }
        rm.aim_at(optimize_kind::amplitudes, truth);
        const auto a = lifted_start(residuals_of(rm), amplitude_constraints(10.0, 0, nullptr, nullptr));
        ASSERT_TRUE(a.has_value()) << c.first_squared;
        ASSERT_EQ(a->free_direction.has_value(), c.free) << c.first_squared << " " << c.second_squared;
        if (c.free) {
            EXPECT_NEAR(std::abs((*a->free_direction)[0]), 1.0, 1e-12) << c.first_squared;
        }
    }
}

// Of a and -a the one that keeps the rows: a start that needs no projection.
TEST(LiftedStart, TakesTheSignThatKeepsTheRows)
{
    random_model rm(30, 7);
    rm.aim_at(optimize_kind::amplitudes, truth);
    // d(0) = a(1) - a(0) = -7.75 for the truth: require d(0) <= 0.
    const double A[7] = {1, 0, 0, 0, 0, 0, 0};
    const double b[1] = {0.0};
    const linear_constraints rows = amplitude_constraints(10.0, 1, A, b);
    const auto a = lifted_start(residuals_of(rm), rows);
    ASSERT_TRUE(a.has_value());
    EXPECT_LT((a->start - as_vector(truth)).norm(), 1e-6 * as_vector(truth).norm());
}

// A setting near the box's faces, on the example's physics at 30 beads:
// descended with the box, the lifted start ends on two of its faces at
// 3e-4 of the cost of no drive; the search descends it without the box
// first and moves it in along the free direction, and one start meets the
// targets.
TEST(LiftedStart, TheFirstStartMeetsTargetsNearTheBoxsFaces)
{
    const setting8 near_faces{-8.31, 9.80, 5.05, -6.09, -7.85, -7.15, -7.69, -1.62};
    random_model rm(30, 1);
    rm.use_field_physics();
    rm.aim_at(optimize_kind::amplitudes, near_faces);
    optimize_options opts;
    opts.starts = 1;
    const optimize_result r = drivefit::testing::solve(rm, optimize_kind::amplitudes, opts, 5);
    EXPECT_LE(r.cost, 1e-12 * rm.cost(optimize_kind::amplitudes, setting8{}));
}
