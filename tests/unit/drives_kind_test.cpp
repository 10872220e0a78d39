// drive_optimize's kind "drives": a complex drive per channel, inside its
// disc. It contains "amplitudes" and "angles", so its optimum costs no
// more than theirs, and it reaches targets that need both the amplitude
// and the phase of every channel.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <drivefit/host_error.hpp>
#include "core/portable_math.hpp"
#include "optimize/drive_optimize.hpp"
#include "optimize/lattice_sweep.hpp"
#include "optimize/residual_model.hpp"
#include "random_forms.hpp"

using namespace drivefit;
using namespace drivefit::optimize;
using drivefit::testing::random_model;
using drivefit::testing::solve;

namespace {

// Eight channels of unequal amplitudes and phases.
complex_setting unequal_drives()
{
    complex_setting c{};
    const double amplitude[8] = {9.5, 2.25, 6.0, 0.75, 4.5, 8.0, 3.25, 5.5};
    const double phase[8] = {0.3, 2.9, -1.7, 1.1, -2.6, 0.05, 2.2, -0.8};
    for (std::size_t e = 0; e < 8; ++e) c[e] = std::polar(amplitude[e], phase[e]);
    return c;
}

double cost_of(const random_model& rm, const complex_setting& c)
{
    standalone::call_scope scope;
    drive_vector u{};
    for (std::size_t e = 0; e < 8; ++e) {
        u[e] = c[e].real();
        u[e + 8] = c[e].imag();
    }
    return force_cost(scope.context(), u, rm.m.model(), y_force_offset, {});
}

// What holding a drive a few units of rounding inside its rim may cost, relatively.
constexpr double rim_rounding = 1e-12;

double largest_modulus(const complex_setting& c)
{
    double largest = 0.0;
    for (const auto& z : c) largest = std::max(largest, std::abs(z));
    return largest;
}

}  // namespace

// Ten residuals, sixteen unknowns: the drives reach the targets, neither
// eight amplitudes nor eight phases can.
TEST(DrivesKind, ReachesTargetsThatNeedAmplitudeAndPhase)
{
    random_model rm(5, 105);
    drivefit::testing::aim_at_drive(rm, [] {
        drive_vector u{};
        const complex_setting c = unequal_drives();
        for (std::size_t e = 0; e < 8; ++e) {
            u[e] = c[e].real();
            u[e + 8] = c[e].imag();
        }
        return u;
    }());
    const double idle = cost_of(rm, complex_setting{});
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const optimize_result r = solve(rm, optimize_kind::drives, {}, seed);
        EXPECT_LE(r.cost, 1e-6 * idle) << "seed " << seed;
        EXPECT_EQ(r.cost, cost_of(rm, r.drive));
        EXPECT_LE(largest_modulus(r.drive), 10.0);
        const double amplitudes = solve(rm, optimize_kind::amplitudes, {}, seed).cost;
        const double angles = solve(rm, optimize_kind::angles, {}, seed).cost;
        EXPECT_LT(r.cost, 1e-3 * std::min(amplitudes, angles)) << "seed " << seed;
    }
}

// On targets that no setting meets, of models with fewer and more residuals
// than unknowns, the drives cost no more than the best of amplitudes and
// phases, and lie in their discs; a small disc holds them at its rim.
TEST(DrivesKind, CostsNoMoreThanAmplitudesOrAnglesAndStaysInItsDiscs)
{
    struct table_case {
        int beads;
        bool twin;
        double amplitude;
    };
    const table_case cases[] = {{1, false, 10.0}, {3, false, 10.0}, {6, true, 10.0},
                                {10, false, 10.0}, {10, false, 1.0}, {25, false, 0.5}};
    for (const auto& c : cases) {
        random_model rm(c.beads, 300u + static_cast<unsigned>(c.beads), c.twin);
        // Targets far beyond reach: forces a hundred times those of full drives.
        drivefit::testing::aim_at_drive(rm, [] {
            drive_vector u{};
            for (std::size_t e = 0; e < 16; ++e) u[e] = 100.0 * std::cos(1.0 + 3.0 * static_cast<double>(e));
            return u;
        }());
        for (std::uint32_t seed : {1u, 2u}) {
            optimize_options opts;
            opts.amplitude = c.amplitude;
            const optimize_result r = solve(rm, optimize_kind::drives, opts, seed);
            // Within the rounding of the rim, a few units inside the disc.
            const double angles = solve(rm, optimize_kind::angles, opts, seed).cost;
            EXPECT_LE(r.cost, angles * (1.0 + rim_rounding))
                << c.beads << " beads, amplitude " << c.amplitude << ", seed " << seed;
            if (c.amplitude == 10.0) {
                EXPECT_LE(r.cost, solve(rm, optimize_kind::amplitudes, {}, seed).cost * (1.0 + rim_rounding))
                    << c.beads << " beads, seed " << seed;
            }
            EXPECT_LE(largest_modulus(r.drive), c.amplitude);
            EXPECT_EQ(r.cost, cost_of(rm, r.drive));
            EXPECT_EQ(r.setting, setting8{});
        }
    }
}

TEST(DrivesKind, TheSameResultWhateverTheThreads)
{
    random_model rm(12, 412);
    drivefit::testing::aim_at_drive(rm, [] {
        drive_vector u{};
        for (std::size_t e = 0; e < 16; ++e) u[e] = 30.0 * std::sin(2.0 + static_cast<double>(e));
        return u;
    }());
    optimize_options opts;
    opts.starts = 40;
    opts.threads = 1;
    const optimize_result one = solve(rm, optimize_kind::drives, opts, 7);
    for (int threads : {2, 5}) {
        opts.threads = threads;
        const optimize_result r = solve(rm, optimize_kind::drives, opts, 7);
        EXPECT_EQ(r.drive, one.drive) << threads << " threads";
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.cost), std::bit_cast<std::uint64_t>(one.cost));
        EXPECT_EQ(r.starts_run, one.starts_run);
    }
}

TEST(DrivesKind, RefusesADiscOfNoPositiveRadiusConstraintRowsAndStepsApart)
{
    random_model rm(2, 17);
    const double A[7] = {1, 0, 0, 0, 0, 0, 0}, b[1] = {1};
    struct table_case {
        const char* what;
        double amplitude;
        std::int32_t rows;
    };
    const table_case cases[] = {{"zero radius", 0.0, 0},
                                {"negative radius", -2.0, 0},
                                {"NaN radius", std::numeric_limits<double>::quiet_NaN(), 0},
                                {"rows of A", 10.0, 1}};
    struct step_case {
        const char* what;
        optimize_kind kind;
        int phase_steps, amplitude_steps;
    };
    const step_case steps[] = {{"phase steps alone", optimize_kind::drives, 8, 0},
                               {"amplitude steps alone", optimize_kind::drives, 0, 4},
                               {"negative steps", optimize_kind::drives, -2, 4},
                               {"steps of the angles", optimize_kind::angles, 8, 4}};
    for (const auto& c : steps) {
        optimize_options opts;
        opts.phase_steps = c.phase_steps;
        opts.amplitude_steps = c.amplitude_steps;
        const host_error e = drivefit::testing::expect_host_error([&] { solve(rm, c.kind, opts, 1); });
        EXPECT_EQ(e.identifier(), std::string("drivefit:invalidOption")) << c.what;
    }
    for (const auto& c : cases) {
        optimize_options opts;
        opts.amplitude = c.amplitude;
        opts.constraint_rows = c.rows;
        opts.A = A;
        opts.b = b;
        const host_error e = drivefit::testing::expect_host_error([&] { solve(rm, optimize_kind::drives, opts, 1); });
        EXPECT_EQ(e.identifier(), std::string("drivefit:invalidOption")) << c.what;
    }
}

// With phase and amplitude steps every channel is a point of the drive
// lattice, radius amplitude m / M at phase k / K of a turn, to the bit;
// the sweeps end in a verified local optimum, whatever the threads.
TEST(DrivesKind, TheLatticeFormEndsOnItsLattice)
{
    constexpr int K = 12, M = 5;
    constexpr double amplitude = 7.5;
    random_model rm(4, 44);
    drivefit::testing::aim_at_drive(rm, [] {
        drive_vector u{};
        for (std::size_t e = 0; e < 16; ++e) u[e] = 4.0 * std::cos(0.5 + 2.0 * static_cast<double>(e));
        return u;
    }());
    optimize_options opts;
    opts.amplitude = amplitude;
    opts.phase_steps = K;
    opts.amplitude_steps = M;
    opts.starts = 24;
    opts.threads = 1;
    const optimize_result one = solve(rm, optimize_kind::drives, opts, 5);
    EXPECT_TRUE(one.local_optimum);
    EXPECT_EQ(one.cost, cost_of(rm, one.drive));
    for (const auto& c : one.drive) {
        const double level = std::nearbyint(std::abs(c) / amplitude * M);
        ASSERT_GE(level, 0.0);
        ASSERT_LE(level, M);
        const double step = std::nearbyint(std::arg(c) / (2.0 * std::numbers::pi) * K);
        const double radius = amplitude * level / M, theta = 2.0 * std::numbers::pi * (step < 0 ? step + K : step) / K;
        // the lattice point as the search forms it, with its own cos and sin
        const portable::sin_cos turn = portable::sincos(theta);
        const std::complex<double> point =
            level == 0 ? 0.0 : std::complex<double>(radius * turn.cos, radius * turn.sin);
        EXPECT_EQ(c, point);
    }
    opts.threads = 3;
    const optimize_result three = solve(rm, optimize_kind::drives, opts, 5);
    EXPECT_EQ(three.drive, one.drive);
    EXPECT_EQ(three.cost, one.cost);
}

// On a drive lattice of more values than the screen takes side by side (61
// here: blocks of values, the last one part full), the screen of two-channel
// moves stands for the exact cost of every pair within its rounding.
TEST(DrivesKind, TheScreenOfPairsCoversEveryValueOfALargeLattice)
{
    constexpr int K = 12, M = 5, count = K * M + 1;
    constexpr double amplitude = 7.5;
    random_model rm(4, 45);
    drivefit::testing::aim_at_drive(rm, [] {
        drive_vector u{};
        for (std::size_t e = 0; e < 16; ++e) u[e] = 3.0 * std::sin(1.3 + 0.7 * static_cast<double>(e));
        return u;
    }());
    const residual_model lattice(rm.m.model(), optimize_kind::drives, amplitude, y_force_offset, K, M);
    ASSERT_EQ(lattice.lattice_values(), count);
    auto cost_at = [&](const setting8& s) {
        complex_setting c{};
        for (std::size_t e = 0; e < 8; ++e) {
            double re, im;
            lattice.channel_drive(s[e], re, im);
            c[e] = {re, im};
        }
        return cost_of(rm, c);
    };
    const setting8 at{3, 60, 0, 17, 42, 25, 9, 33};
    const double idle = cost_of(rm, complex_setting{});
    for (auto [e, f] : {std::pair{0, 1}, std::pair{4, 7}}) {
        const auto screened = screen_pairs(lattice, optimize_kind::drives, at, e, f);
        ASSERT_EQ(screened.size(), static_cast<std::size_t>(count * count));
        for (int k = 0; k < count; ++k)
            for (int l = 0; l < count; ++l) {
                const auto [c, margin] = screened[static_cast<std::size_t>(k * count + l)];
                const bool moves = k != at[static_cast<std::size_t>(e)] && l != at[static_cast<std::size_t>(f)];
                ASSERT_EQ(std::isnan(c), !moves) << k << ", " << l;
                if (!moves) continue;
                setting8 s = at;
                s[static_cast<std::size_t>(e)] = k;
                s[static_cast<std::size_t>(f)] = l;
                const double exact = cost_at(s);
                EXPECT_LE(std::abs(c - exact), margin + settings.screen_relative * exact + settings.screen_floor * idle)
                    << "channels " << e << ", " << f << " values " << k << ", " << l;
            }
    }
}
