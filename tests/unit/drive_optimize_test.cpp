// drive_optimize on small models of the families where a search goes
// wrong most easily: few beads, random forms, identical beads, constraints
// active at the optimum; its time limit, its stop reasons, and the checks
// for an interrupt inside its long loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <drivefit/host_error.hpp>
#include "optimize/descent.hpp"
#include "optimize/drive_optimize.hpp"
#include "optimize/lattice_search.hpp"
#include "optimize/lattice_sweep.hpp"
#include "optimize/residual_model.hpp"
#include "random_forms.hpp"
#include "test_support.hpp"

using namespace drivefit;
using namespace drivefit::optimize;
using drivefit::testing::random_model;
using drivefit::testing::solve;

namespace {

const setting8 level_truth{6, -4, 8, 2, -7, 3, 5, -1};
const setting8 step_truth{3, 14, 0, 7, 9, 2, 11, 5};
const setting8 amplitude_truth{4.25, -3.5, 7.75, 1.5, -6.125, 2, 5.5, -0.75};
const setting8 angle_truth{3.4, 14.1, 0.6, 7.25, 9.9, 2.3, 11.7, 5.05};

}  // namespace

// Targets that a setting of the kind meets: the search ends within 1e-6 of
// the cost of no drive, on every seed of the stream.
TEST(DriveOptimize, ReachesTheOptimumOnSmallModelsOfEveryFamily)
{
    struct table_case {
        const char* family;
        optimize_kind kind;
        int beads;
        bool twin;
        setting8 truth;
    };
    const table_case cases[] = {
        {"one bead", optimize_kind::levels, 1, false, level_truth},
        {"one bead", optimize_kind::phases, 1, false, step_truth},
        {"one bead", optimize_kind::amplitudes, 1, false, amplitude_truth},
        {"one bead", optimize_kind::angles, 1, false, angle_truth},
        {"five random beads", optimize_kind::levels, 5, false, level_truth},
        {"five random beads", optimize_kind::amplitudes, 5, false, amplitude_truth},
        {"five random beads", optimize_kind::phases, 5, false, step_truth},
        {"five random beads", optimize_kind::angles, 5, false, angle_truth},
        {"two identical beads", optimize_kind::levels, 6, true, level_truth},
        {"two identical beads", optimize_kind::phases, 6, true, step_truth},
    };
    for (const auto& c : cases)
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            random_model rm(c.beads, 100u + static_cast<unsigned>(c.beads), c.twin);
            rm.aim_at(c.kind, c.truth);
            const optimize_result r = solve(rm, c.kind, {}, seed);
            const double idle = rm.cost(c.kind, setting8{}, 0.0);
            EXPECT_LE(r.cost, 1e-6 * idle) << c.family << ", " << kind_name(c.kind) << ", seed " << seed;
            EXPECT_EQ(r.cost, rm.cost(c.kind, r.setting));
        }
}

// Reachable phase targets where the lattice points of the optima are few
// and far apart: the example's physics at one and two beads (fewer
// residuals than channels, the optima on a manifold) and at five with a
// zero x stack (five residuals in use), and rank-one forms.
TEST(DriveOptimize, MeetsReachablePhaseTargetsOnDegenerateModels)
{
    enum class stacks { field, zero_x, rank_one };
    struct table_case {
        const char* family;
        int beads;
        stacks kind_of_stacks;
    };
    const table_case cases[] = {
        {"the example's physics at one bead", 1, stacks::field},
        {"the example's physics at two beads", 2, stacks::field},
        {"a zero x stack", 5, stacks::zero_x},
        {"rank-one forms", 5, stacks::rank_one},
    };
    for (const auto& c : cases)
        for (std::uint32_t seed : {1u, 2u}) {
            random_model rm(c.beads, 200u);
            if (c.kind_of_stacks == stacks::rank_one) {
                rm.use_rank_one(8);
            } else {
                rm.use_field_physics();
                if (c.kind_of_stacks == stacks::zero_x) std::fill(rm.m.px.values.begin(), rm.m.px.values.end(), 0.0);
            }
            rm.aim_at(optimize_kind::phases, step_truth);
            const optimize_result r = solve(rm, optimize_kind::phases, {}, seed);
            const double idle = rm.cost(optimize_kind::phases, setting8{}, 0.0);
            EXPECT_LE(r.cost, 1e-6 * idle) << c.family << ", seed " << seed;
            EXPECT_EQ(r.cost, rm.cost(optimize_kind::phases, r.setting));
        }
}

// Reachable level targets at one and two beads of the example's physics:
// two or four residuals, the optima on a six- or four-dimensional
// manifold. At one bead the lattice points within the tolerance take a
// move of three channels or more from a swept setting; at two they are the
// targets' own setting and its shifts (every form is blind to a common
// shift of the levels), a handful in 21^8, which the search over the
// lattice finds with the last four channels solved. The third one-bead
// truth is one the kicks alone missed on two seeds of three.
TEST(DriveOptimize, MeetsReachableLevelTargetsAtOneAndTwoBeads)
{
    struct table_case {
        int beads;
        setting8 truth;
    };
    const table_case cases[] = {
        {1, {-10, 0, -1, 5, -1, 0, 7, -7}},
        {1, {-5, 9, -6, -1, 3, -10, -2, 7}},
        {1, {0, 8, -3, 0, 9, 1, -1, 9}},
        {1, {-10, 4, -5, 3, -3, 6, -5, -10}},
        {2, {-9, -4, 9, 2, -4, -6, -10, 8}},
        {2, {-1, -9, 7, 4, 6, 6, -5, -1}},
        {2, {-6, -9, -9, 0, 2, 1, 8, 7}},
    };
    for (const auto& c : cases)
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            random_model rm(c.beads, 300u);
            rm.use_field_physics();
            rm.aim_at(optimize_kind::levels, c.truth);
            const optimize_result r = solve(rm, optimize_kind::levels, {}, seed);
            const double idle = rm.cost(optimize_kind::levels, setting8{}, 0.0);
            EXPECT_LE(r.cost, 1e-6 * idle) << c.beads << " beads, truth from " << c.truth[0] << ", seed " << seed;
            EXPECT_EQ(r.cost, rm.cost(optimize_kind::levels, r.setting));
        }
}

// Noisy lattice targets at one bead of the example's physics (two
// residuals, out of reach): the lowest costs lie far apart on the lattice,
// and the kicks from each stream's starts ended at different ones (up to
// 25 times apart). Every seed and team now ends at the same cost, at most
// the lowest any of them reached that way.
TEST(DriveOptimize, NoisyOneBeadLatticeTargetsEndAlikeOnEverySeed)
{
    struct table_case {
        optimize_kind kind;
        setting8 truth;
        double below;  // of the cost of no drive: the lowest of the seeds' costs before
    };
    const table_case cases[] = {
        {optimize_kind::levels, {6, -2, -1, 10, -8, -6, 10, -5}, 1.3e-7},
        {optimize_kind::phases, {8, 7, 7, 9, 4, 15, 1, 11}, 3.2e-9},
    };
    for (const auto& c : cases) {
        random_model rm(1, 300u);
        rm.use_field_physics();
        rm.aim_at(c.kind, c.truth);
        std::mt19937 gen(5);
        std::normal_distribution<double> normal;
        for (auto* f : {&rm.m.fx, &rm.m.fy})
            for (double& v : f->values) v *= 1.0 + 0.03 * normal(gen);
        const double idle = rm.cost(c.kind, setting8{}, 0.0);
        optimize_options team;
        team.threads = 3;
        const optimize_result first = solve(rm, c.kind, {}, 1);
        EXPECT_LE(first.cost, c.below * idle) << kind_name(c.kind);
        for (std::uint32_t seed : {2u, 3u}) EXPECT_EQ(solve(rm, c.kind, {}, seed).cost, first.cost) << kind_name(c.kind) << ", seed " << seed;
        EXPECT_EQ(solve(rm, c.kind, team, 1).setting, first.setting) << kind_name(c.kind) << ", three threads";
    }
}

// Noisy phase targets of rank-one forms at five beads (ten residuals):
// the lower settings there may lie a step away in four channels at once,
// beyond the sweeps' pairs; no setting within a step of the result in
// every channel costs less.
TEST(DriveOptimize, NoStepInEveryChannelLowersANoisyRankOnePhaseResult)
{
    for (unsigned model : {1u, 2u, 27u}) {
        random_model rm(5, 400u + model);
        rm.use_rank_one(40u + model);
        rm.aim_at(optimize_kind::phases, step_truth);
        std::mt19937 gen(model);
        std::normal_distribution<double> normal;
        for (auto* f : {&rm.m.fx, &rm.m.fy})
            for (double& v : f->values) v *= 1.0 + 0.3 * normal(gen);
        const optimize_result r = solve(rm, optimize_kind::phases, {}, 1);
        for (int step = 0; step < 6561; ++step) {
            setting8 s = r.setting;
            for (int e = 0, rest = step; e < 8; ++e, rest /= 3)
                s[static_cast<std::size_t>(e)] = std::fmod(s[static_cast<std::size_t>(e)] + (rest % 3) + 15.0, 16.0);
            ASSERT_GE(rm.cost(optimize_kind::phases, s), r.cost) << "model " << model << ", step " << step;
        }
    }
}

// A lattice sweep that says it found a local optimum found one: no setting
// that differs in one channel, or in two, costs less exactly. The moments
// screen the neighbours; this costs every one of them.
TEST(DriveOptimize, ASweptSettingHasNoLowerNeighbour)
{
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        random_model rm(3, 7);
        rm.aim_at(kind, kind == optimize_kind::levels ? level_truth : step_truth);
        for (auto& v : rm.m.fx.values) v *= 1.4;  // out of reach
        const residual_model residuals(rm.m.model(), kind, 10.0, y_force_offset);
        const int count = kind == optimize_kind::levels ? 21 : 16;
        const double first = kind == optimize_kind::levels ? -10.0 : 0.0;
        auto exact = [&](const setting8& s) { return rm.cost(kind, s); };
        const setting8 start = kind == optimize_kind::levels ? setting8{1, 2, 3, 4, -4, -3, -2, -1}
                                                             : setting8{1, 3, 5, 7, 9, 11, 13, 15};
        const sweep_result sw = sweep_lattice(residuals, kind, start, exact(start), exact, true,
                                              rm.cost(kind, setting8{}, 0.0), [] { return true; });
        ASSERT_TRUE(sw.local_optimum) << kind_name(kind);
        EXPECT_EQ(sw.cost, exact(sw.setting));
        for (int e = 0; e < 8; ++e)
            for (int f = e; f < 8; ++f)
                for (int k = 0; k < count; ++k)
                    for (int l = 0; l < (f == e ? 1 : count); ++l) {
                        setting8 s = sw.setting;
                        s[static_cast<std::size_t>(e)] = first + k;
                        if (f != e) s[static_cast<std::size_t>(f)] = first + l;
                        ASSERT_GE(exact(s), sw.cost) << kind_name(kind) << " channels " << e << ", " << f;
                    }
    }
}

// The screen of two-channel moves, every value of one channel against
// every value of the other at once, stands for the exact cost of each of
// those neighbours within the rounding it allows for.
TEST(DriveOptimize, TheScreenOfPairsGivesTheCostOfEveryPair)
{
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        random_model rm(4, 11);
        rm.aim_at(kind, kind == optimize_kind::levels ? level_truth : step_truth);
        for (auto& v : rm.m.fy.values) v *= 0.7;  // out of reach
        const residual_model residuals(rm.m.model(), kind, 10.0, y_force_offset);
        const int count = kind == optimize_kind::levels ? 21 : 16;
        const double first = kind == optimize_kind::levels ? -10.0 : 0.0;
        const setting8 at = kind == optimize_kind::levels ? setting8{5, -3, 7, 2, -6, 3, 4, 0}
                                                          : setting8{2, 13, 0, 8, 9, 3, 10, 5};
        const double idle = rm.cost(kind, setting8{}, 0.0);
        for (auto [e, f] : {std::pair{0, 1}, std::pair{2, 7}, std::pair{5, 6}}) {
            const auto screened = screen_pairs(residuals, kind, at, e, f);
            for (int k = 0; k < count; ++k)
                for (int l = 0; l < count; ++l) {
                    const auto [c, margin] = screened[static_cast<std::size_t>(k * count + l)];
                    const bool moves = first + k != at[static_cast<std::size_t>(e)] &&
                                       first + l != at[static_cast<std::size_t>(f)];
                    ASSERT_EQ(std::isnan(c), !moves) << kind_name(kind) << " " << k << ", " << l;
                    if (!moves) continue;
                    setting8 s = at;
                    s[static_cast<std::size_t>(e)] = first + k;
                    s[static_cast<std::size_t>(f)] = first + l;
                    const double exact = rm.cost(kind, s);
                    EXPECT_LE(std::abs(c - exact), margin + settings.screen_relative * exact +
                                                       settings.screen_floor * idle)
                        << kind_name(kind) << " channels " << e << ", " << f << " values " << k << ", " << l;
                }
        }
    }
}

// The screen of one-channel moves (a level channel's moments of all eight
// channels made in one pass, its costs as quartics) stands for the exact
// cost of every such neighbour within the rounding it allows for, on
// every channel of both lattices.
TEST(DriveOptimize, TheScreenOfOneChannelGivesTheCostOfEveryValue)
{
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        random_model rm(4, 12);
        rm.aim_at(kind, kind == optimize_kind::levels ? level_truth : step_truth);
        for (auto& v : rm.m.fx.values) v *= 1.3;  // out of reach
        const residual_model residuals(rm.m.model(), kind, 10.0, y_force_offset);
        const double first = kind == optimize_kind::levels ? -10.0 : 0.0;
        const setting8 at = kind == optimize_kind::levels ? setting8{5, -3, 7, 2, -6, 3, 4, 0}
                                                          : setting8{2, 13, 0, 8, 9, 3, 10, 5};
        const double idle = rm.cost(kind, setting8{}, 0.0);
        for (int e = 0; e < 8; ++e) {
            const auto screened = screen_singles(residuals, kind, at, e);
            for (std::size_t k = 0; k < screened.size(); ++k) {
                const auto [c, margin] = screened[k];
                setting8 s = at;
                s[static_cast<std::size_t>(e)] = first + static_cast<double>(k);
                ASSERT_EQ(std::isnan(c), s == at) << kind_name(kind) << " channel " << e << " value " << k;
                if (s == at) continue;
                const double exact = rm.cost(kind, s);
                EXPECT_LE(std::abs(c - exact), margin + settings.screen_relative * exact + settings.screen_floor * idle)
                    << kind_name(kind) << " channel " << e << " value " << k;
            }
        }
    }
}

// The branch and bound over the lattice is exact: on a bead whose forms
// involve three channels only (the other five keep their values), the
// whole search ends proven at the lowest cost of all 21^3 or 16^3
// settings of those three, costed one by one; a search within one step
// of the start ends at the lowest of the 27 settings there; a search
// out of branches or told to stop proves nothing; one that cuts every
// branch above a cost answers whether any setting meets it.
TEST(DriveOptimize, TheLatticeSearchFindsTheLowestCost)
{
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        random_model rm(1, 21);
        for (auto* p : {&rm.m.px, &rm.m.py})
            for (int r = 1; r <= 16; ++r)
                for (int c = 1; c <= 16; ++c)
                    if ((r - 1) % 8 >= 3 || (c - 1) % 8 >= 3) p->at(1, r, c) = 0.0;
        rm.aim_at(kind, kind == optimize_kind::levels ? level_truth : step_truth);
        rm.m.fx.values[0] *= 1.3;  // out of reach
        const residual_model residuals(rm.m.model(), kind, 10.0, y_force_offset);
        const int count = kind == optimize_kind::levels ? 21 : 16;
        const double first = kind == optimize_kind::levels ? -10.0 : 0.0;
        auto exact = [&](const setting8& s) { return rm.cost(kind, s); };
        const setting8 start = kind == optimize_kind::levels ? setting8{1, 2, 3, 4, -4, -3, -2, -1}
                                                             : setting8{1, 3, 5, 7, 9, 11, 13, 15};
        auto lowest_over = [&](int radius) {
            double lowest = exact(start);
            for (int a = -radius; a <= radius; ++a)
                for (int b = -radius; b <= radius; ++b)
                    for (int c = -radius; c <= radius; ++c) {
                        setting8 s = start;
                        const int step[3] = {a, b, c};
                        bool inside = true;
                        for (int e = 0; e < 3; ++e) {
                            double v = s[static_cast<std::size_t>(e)] + step[e];
                            if (kind == optimize_kind::phases) v = std::fmod(v + 16.0, 16.0);
                            inside = inside && v >= first && v < first + count;
                            s[static_cast<std::size_t>(e)] = v;
                        }
                        if (inside) lowest = std::min(lowest, exact(s));
                    }
            return lowest;
        };
        const sweep_result from{start, exact(start), 0, false};
        const auto go = [] { return true; };
        const double inf = std::numeric_limits<double>::infinity();
        const exact_search_result whole =
            search_lattice_exactly(residuals, kind, from, exact, 1000, -1.0, inf, 1000000, go);
        EXPECT_TRUE(whole.proven) << kind_name(kind);
        EXPECT_EQ(whole.cost, exact(whole.setting)) << kind_name(kind);
        EXPECT_EQ(whole.cost, lowest_over(count)) << kind_name(kind);
        for (int e = 3; e < 8; ++e) EXPECT_EQ(whole.setting[static_cast<std::size_t>(e)], start[static_cast<std::size_t>(e)]);
        const exact_search_result near = search_lattice_exactly(residuals, kind, from, exact, 1, -1.0, inf, 1000000, go);
        EXPECT_TRUE(near.proven) << kind_name(kind);
        EXPECT_EQ(near.cost, lowest_over(1)) << kind_name(kind);
        EXPECT_FALSE(search_lattice_exactly(residuals, kind, from, exact, 1000, -1.0, inf, 1, go).proven);
        // Cut above a cost below the lowest, it proves in fewer steps that
        // no setting meets that; stopping at one just above, it finds one.
        const double lowest = lowest_over(count);
        const exact_search_result none =
            search_lattice_exactly(residuals, kind, from, exact, 1000, -1.0, 0.99 * lowest, 1000000, go);
        EXPECT_TRUE(none.proven) << kind_name(kind);
        EXPECT_LT(none.evaluations, whole.evaluations) << kind_name(kind);
        const exact_search_result meets =
            search_lattice_exactly(residuals, kind, from, exact, 1000, 1.01 * lowest, 1.01 * lowest, 1000000, go);
        EXPECT_LE(meets.cost, 1.01 * lowest) << kind_name(kind);
        EXPECT_EQ(meets.cost, exact(meets.setting)) << kind_name(kind);
        const exact_search_result stopped =
            search_lattice_exactly(residuals, kind, from, exact, 1000, -1.0, inf, 1000000, [] { return false; });
        EXPECT_FALSE(stopped.proven) << kind_name(kind);
        EXPECT_LE(stopped.cost, from.cost) << kind_name(kind);
    }
}

// With rows of A d <= b that hold the known amplitudes out, the optimum
// lies on the rows: the setting is feasible and a KKT point, its gradient
// a non-negative combination of the active rows' normals.
TEST(DriveOptimize, TheConstrainedOptimumIsAKktPoint)
{
    random_model rm(5, 31);
    rm.aim_at(optimize_kind::amplitudes, amplitude_truth);
    // d1 <= d1* - 2, d3 >= d3* + 1 and d2 + d4 <= (d2 + d4)* - 1, on d(j) = a(j + 1) - a(j).
    double d[7];
    for (int j = 0; j < 7; ++j) d[j] = amplitude_truth[static_cast<std::size_t>(j + 1)] - amplitude_truth[static_cast<std::size_t>(j)];
    const int rows = 3;
    std::vector<double> A(7 * rows, 0.0), b(rows);
    A[0 + rows * 0] = 1, b[0] = d[0] - 2;
    A[1 + rows * 2] = -1, b[1] = -(d[2] + 1);
    A[2 + rows * 1] = 1, A[2 + rows * 3] = 1, b[2] = d[1] + d[3] - 1;
    optimize_options opts;
    opts.constraint_rows = rows;
    opts.A = A.data();
    opts.b = b.data();
    const optimize_result r = solve(rm, optimize_kind::amplitudes, opts, 4);

    const residual_model residuals(rm.m.model(), optimize_kind::amplitudes, 10.0, y_force_offset);
    const linear_constraints con = amplitude_constraints(10.0, rows, A.data(), b.data());
    vector8 x;
    for (int e = 0; e < 8; ++e) x[e] = r.setting[static_cast<std::size_t>(e)];
    matrix8 H;
    vector8 g;
    residuals.cost_and_normal_equations(x, H, g);
    std::vector<int> active;
    for (int j = 0; j < con.size(); ++j) {
        const double slack = con.bounds[static_cast<std::size_t>(j)] - con.rows[static_cast<std::size_t>(j)].dot(x);
        EXPECT_GE(slack, -1e-10 * (std::abs(con.bounds[static_cast<std::size_t>(j)]) + 1)) << "row " << j;
        if (slack <= 1e-8 * (std::abs(con.bounds[static_cast<std::size_t>(j)]) + 1)) active.push_back(j);
    }
    ASSERT_FALSE(active.empty());
    Eigen::MatrixXd W(8, static_cast<Eigen::Index>(active.size()));
    for (std::size_t c = 0; c < active.size(); ++c)
        W.col(static_cast<Eigen::Index>(c)) = con.rows[static_cast<std::size_t>(active[c])];
    // g + W mu = 0 with mu >= 0 (g is half the gradient of the cost).
    const Eigen::VectorXd mu = W.colPivHouseholderQr().solve(-g);
    EXPECT_LE((g + W * mu).norm(), 1e-6 * (g.norm() + 1e-3 * std::sqrt(r.cost)));
    EXPECT_GE(mu.minCoeff(), -1e-6 * mu.cwiseAbs().maxCoeff());
}

// The first starts of a lattice search leave their roundings unswept until
// the search goes on past them, then are swept on the team and the stop
// rules run over them in start order: the result does not depend on the
// team, whether a rounding meets the tolerance, patience ends the search
// or every start runs. A setting within the tolerance is returned unswept
// and is a local optimum to the tolerance.
TEST(DriveOptimize, TheUnsweptFirstStartsGiveTheSameResultOnEveryTeam)
{
    struct table_case {
        optimize_kind kind;
        double noise;  // 0: targets a lattice setting meets
        double tolerance;
        int starts;
    };
    const table_case cases[] = {
        {optimize_kind::levels, 0.0, 1e-12, 96},  {optimize_kind::phases, 0.0, 1e-12, 96},
        {optimize_kind::levels, 0.3, 1e-12, 96},  {optimize_kind::phases, 0.3, 1e-12, 96},
        {optimize_kind::levels, 0.3, 0.0, 30},    {optimize_kind::phases, 0.0, 0.0, 30},
    };
    for (const table_case& c : cases)
        for (std::uint32_t seed : {1u, 2u}) {
            random_model rm(10, 4);
            rm.use_field_physics();
            rm.aim_at(c.kind, c.kind == optimize_kind::levels ? level_truth : step_truth);
            for (std::size_t k = 0; k < rm.m.fx.values.size(); ++k)
                rm.m.fx.values[k] *= 1.0 + c.noise * std::sin(1.0 + double(k));
            optimize_options opts;
            opts.tolerance = c.tolerance;
            opts.starts = c.starts;
            opts.threads = 1;
            const optimize_result one = solve(rm, c.kind, opts, seed);
            opts.threads = 4;
            const optimize_result team = solve(rm, c.kind, opts, seed);
            const std::string what = std::string(kind_name(c.kind)) + (c.noise > 0.0 ? ", noisy" : ", reachable") +
                                     (c.tolerance > 0.0 ? "" : ", tolerance 0") + ", seed " + std::to_string(seed);
            EXPECT_EQ(one.setting, team.setting) << what;
            EXPECT_EQ(one.cost, team.cost) << what;
            EXPECT_EQ(one.starts_run, team.starts_run) << what;
            EXPECT_EQ(one.evaluations, team.evaluations) << what;
            EXPECT_EQ(one.why, team.why) << what;
            EXPECT_EQ(one.cost, rm.cost(c.kind, one.setting)) << what;
            EXPECT_TRUE(one.local_optimum) << what;
            if (c.noise == 0.0 && c.tolerance > 0.0) {
                EXPECT_EQ(one.why, stop_reason::tolerance_reached) << what;
                EXPECT_LE(one.cost, c.tolerance * rm.cost(c.kind, setting8{}, 0.0)) << what;
            }
            if (c.tolerance == 0.0 && one.cost > 0.0) {
                EXPECT_EQ(one.starts_run, c.starts) << what;
            }
        }
}

// One millisecond at 1,000 beads: the first start completes, the setting
// is costed as returned and costs no more than no drive (a setting of the
// amplitude kinds), and the stop says why.
TEST(DriveOptimize, ATimeLimitKeepsItsWord)
{
    random_model rm(1000, 5);
    rm.aim_at(optimize_kind::levels, level_truth);
    for (std::size_t k = 0; k < rm.m.fx.values.size(); ++k) rm.m.fx.values[k] *= 1.0 + 0.3 * std::sin(double(k));
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::amplitudes, optimize_kind::phases,
                               optimize_kind::angles}) {
        optimize_options opts;
        opts.time_limit = 1e-3;
        opts.starts = 1000;
        opts.threads = 1;
        const optimize_result r = solve(rm, kind, opts, 9);
        EXPECT_GE(r.starts_run, 1) << kind_name(kind);
        EXPECT_EQ(r.why, stop_reason::time_limit) << kind_name(kind);
        EXPECT_EQ(r.cost, rm.cost(kind, r.setting)) << kind_name(kind);
        if (kind == optimize_kind::levels || kind == optimize_kind::amplitudes) {
            EXPECT_LE(r.cost, rm.cost(kind, setting8{})) << kind_name(kind);
        }
    }
}

// The cost of no drive is infinite: no cost is within the tolerance of it.
TEST(DriveOptimize, AnInfiniteCostOfNoDriveIsNoTolerance)
{
    random_model rm(3, 11);
    rm.aim_at(optimize_kind::levels, level_truth);
    rm.m.fx.values[0] = 1e300;
    optimize_options opts;
    opts.starts = 4;
    const optimize_result r = solve(rm, optimize_kind::levels, opts, 3);
    EXPECT_NE(r.why, stop_reason::tolerance_reached);
    EXPECT_EQ(r.starts_run, 4);
}

// An interrupt stops the projection onto the rows and the descent where
// they are, not only between starts.
TEST(DriveOptimize, TheProjectionAndTheDescentStopOnAnInterrupt)
{
    random_model rm(4, 13);
    rm.aim_at(optimize_kind::amplitudes, amplitude_truth);
    const residual_model residuals(rm.m.model(), optimize_kind::amplitudes, 10.0, y_force_offset);
    std::vector<double> A(7, 0.0), b{-1.0};
    A[0] = -1.0;  // d1 >= 1
    const linear_constraints con = amplitude_constraints(10.0, 1, A.data(), b.data());
    standalone::call_scope scope;
    standalone::set_interrupt_requested(true);
    vector8 x = vector8::Zero();
    const auto never = clock_type::time_point::max();
    const host_error in_projection =
        drivefit::testing::expect_host_error([&] { make_feasible(scope.context(), con, x, never); });
    standalone::set_interrupt_requested(true);  // the first break took it
    const host_error in_descent = drivefit::testing::expect_host_error(
        [&] { descend(scope.context(), residuals, linear_constraints{}, vector8::Ones(), 1e-15, never); });
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(in_projection.identifier(), error_id::interrupted);
    EXPECT_EQ(in_descent.identifier(), error_id::interrupted);
}

namespace {

// Whether -g is a combination of W's columns with no negative coefficient
// (within tol, relative): g + W mu = 0 for some mu >= 0. Some subset of the
// columns, independent, gives such a mu where any does; with more columns
// than unknowns the least-squares mu of all of them need not be the one.
bool is_kkt_point(const Eigen::MatrixXd& W, const Eigen::VectorXd& g, double tol)
{
    const int n = static_cast<int>(W.cols());
    if (g.norm() == 0.0) return true;
    for (unsigned subset = 1; subset < (1u << n); ++subset) {
        std::vector<int> cols;
        for (int c = 0; c < n; ++c)
            if (subset & (1u << c)) cols.push_back(c);
        Eigen::MatrixXd Ws(W.rows(), static_cast<Eigen::Index>(cols.size()));
        for (std::size_t c = 0; c < cols.size(); ++c) Ws.col(static_cast<Eigen::Index>(c)) = W.col(cols[c]);
        const Eigen::VectorXd mu = Ws.colPivHouseholderQr().solve(-g);
        if ((g + Ws * mu).norm() <= tol * g.norm() && mu.minCoeff() >= -tol * mu.cwiseAbs().maxCoeff()) return true;
    }
    return false;
}

// The rows within 1e-8 of their bound at x, as columns.
Eigen::MatrixXd active_rows(const linear_constraints& con, const vector8& x)
{
    std::vector<int> active;
    for (int j = 0; j < con.size(); ++j) {
        const double scale = std::abs(con.bounds[static_cast<std::size_t>(j)]) + 1;
        const double slack = con.bounds[static_cast<std::size_t>(j)] - con.rows[static_cast<std::size_t>(j)].dot(x);
        EXPECT_GE(slack, -1e-10 * scale) << "row " << j;
        if (slack <= 1e-8 * scale) active.push_back(j);
    }
    Eigen::MatrixXd W(8, static_cast<Eigen::Index>(active.size()));
    for (std::size_t c = 0; c < active.size(); ++c)
        W.col(static_cast<Eigen::Index>(c)) = con.rows[static_cast<std::size_t>(active[c])];
    return W;
}

}  // namespace

// A vertex where more rows hold than there are unknowns: three channels at
// 10, two at -10, two differences held at their value there and three random
// combinations of all, the targets 50 % off. A descent from it lets go of
// rows and meets others at their bounds within a step; it ends at a KKT
// point, and so does the search.
TEST(DriveOptimize, ADescentFromADegenerateVertexEndsAtAKktPoint)
{
    const setting8 vertex{10, 10, 10, -3.5, 7.75, -10, -10, -0.75};
    for (unsigned fixture : {1u, 3u, 5u, 9u, 10u, 12u}) {
        random_model rm(5, 400u + fixture);
        rm.aim_at(optimize_kind::amplitudes, vertex);
        std::mt19937 gen(fixture);
        const auto uniform = [&] { return gen() / 4294967296.0 - 0.5; };
        for (int k = 0; k < 5; ++k) {
            rm.m.fx.values[static_cast<std::size_t>(k)] *= 1 + uniform();
            rm.m.fy.values[static_cast<std::size_t>(k)] *= 1 + uniform();
        }
        double d[7];
        for (int j = 0; j < 7; ++j) d[j] = vertex[static_cast<std::size_t>(j + 1)] - vertex[static_cast<std::size_t>(j)];
        const int rows = 6;
        std::vector<double> A(7 * rows, 0.0), b(rows, 0.0);
        for (int i = 0; i < 3; ++i) {
            const int j = i < 2 ? i : 5;
            A[static_cast<std::size_t>(i + rows * j)] = 1;
            b[static_cast<std::size_t>(i)] = d[j];
        }
        for (int i = 3; i < rows; ++i)
            for (int j = 0; j < 7; ++j) {
                A[static_cast<std::size_t>(i + rows * j)] = uniform();
                b[static_cast<std::size_t>(i)] += A[static_cast<std::size_t>(i + rows * j)] * d[j];
            }
        const residual_model residuals(rm.m.model(), optimize_kind::amplitudes, 10.0, y_force_offset);
        const linear_constraints con = amplitude_constraints(10.0, rows, A.data(), b.data());
        auto kkt_at = [&](const vector8& x) {
            matrix8 H;
            vector8 g;
            residuals.cost_and_normal_equations(x, H, g);
            return is_kkt_point(active_rows(con, x), g, 1e-6);
        };
        vector8 x;
        for (int e = 0; e < 8; ++e) x[e] = vertex[static_cast<std::size_t>(e)];
        standalone::call_scope scope;
        EXPECT_TRUE(kkt_at(descend(scope.context(), residuals, con, x, 1e-15, clock_type::time_point::max()).x))
            << "the descent, fixture " << fixture;

        optimize_options opts;
        opts.constraint_rows = rows;
        opts.A = A.data();
        opts.b = b.data();
        const optimize_result r = solve(rm, optimize_kind::amplitudes, opts, 1);
        for (int e = 0; e < 8; ++e) x[e] = r.setting[static_cast<std::size_t>(e)];
        EXPECT_TRUE(kkt_at(x)) << "the search, fixture " << fixture;
    }
}

// Rank-one forms, 5 beads, reachable angles: every residual has a sign of
// its own, and on these fixtures every start ends in a basin where some
// have the wrong one (a few starts in a hundred find the right one). On
// fixtures 1 and 23 the kicks from the best reach the targets' basin; on
// 2, 6 and 24 the kicks end in wrong basins too, and the fresh descents
// that follow there reach the targets.
TEST(DriveOptimize, MeetsReachableAnglesOnRankOneForms)
{
    for (unsigned fixture : {1u, 23u, 2u, 6u, 24u}) {
        random_model rm(5, 300u + fixture);
        rm.use_rank_one(fixture);
        rm.aim_at(optimize_kind::angles, angle_truth);
        const optimize_result r = solve(rm, optimize_kind::angles, {}, 1);
        EXPECT_LE(r.cost, 1e-6 * rm.cost(optimize_kind::angles, setting8{}, 0.0)) << "fixture " << fixture;
        EXPECT_EQ(r.cost, rm.cost(optimize_kind::angles, r.setting));
    }
}

// Noisy phase targets on a zero x stack (five residuals in use): the
// sweeps and kicks alone end on seed 2 at a setting 3e-5 above the
// cheapest; the branch and bound over the whole
// lattice from where they end reaches it within its budget. The search
// ends at the proof's cost on every seed.
TEST(DriveOptimize, NoisyZeroStackPhaseTargetsEndAtTheCheapestSetting)
{
    random_model rm(5, 516u);
    rm.use_field_physics();
    std::fill(rm.m.px.values.begin(), rm.m.px.values.end(), 0.0);
    std::mt19937 gen(16);
    setting8 truth{};
    for (double& v : truth) v = static_cast<double>(gen() % 16);
    rm.aim_at(optimize_kind::phases, truth);
    std::normal_distribution<double> normal;
    for (double& v : rm.m.fy.values) v *= 1.0 + normal(gen);
    optimize_options proof;
    proof.certify = true;
    proof.threads = 1;
    const optimize_result cheapest = solve(rm, optimize_kind::phases, proof, 1);
    ASSERT_TRUE(cheapest.certified);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const optimize_result r = solve(rm, optimize_kind::phases, {}, seed);
        EXPECT_LE(r.cost, cheapest.cost * (1.0 + 1e-12)) << "seed " << seed;
        EXPECT_EQ(r.cost, rm.cost(optimize_kind::phases, r.setting)) << "seed " << seed;
    }
}
