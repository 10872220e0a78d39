// drive_cost is the cost each search minimises, bit for bit, and
// convert_fy moves y-targets between the two offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <drivefit/searches.hpp>

using namespace drivefit;

namespace {

// The stacks get entries within 5e-15 of zero and the targets within 5e-13. The vectors are filled
// in a fixed order from one stream, so a seed always gives the same model.
bead_model random_model(std::int32_t beads, std::uint32_t seed)
{
    mt19937_state g(seed);
    bead_model m(beads);
    for (auto* v : {&m.px, &m.py}) for (double& x : *v) x = (mt_uniform(g) - 0.5) * 1e-14;
    for (auto* v : {&m.fx, &m.fy}) for (double& x : *v) x = (mt_uniform(g) - 0.5) * 1e-12;
    return m;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(DriveCost, IsTheCostTheSingleAnnealsReturn)
{
    bead_model with_inf = random_model(4, 3);
    // The index is 2 + 4 * 43 = 174: bead 3, row 12, column 3, counted from one. An amplitude
    // drive is zero there, and 0 * Inf is NaN, so the zero half of the drive may not be skipped.
    with_inf.px[2 + 4 * (11 + 16 * 2)] = std::numeric_limits<double>::infinity();  // u(12) = 0
    for (const bead_model& m : {random_model(0, 1), random_model(5, 2), with_inf}) {
        mt19937_state stream(7);
        // Both searches draw from the same stream, the second going on where the first stopped.
        const search_result levels = level_search(m, {10, 10, 10, 10, 10, 10, 10, 10}, stream);
        EXPECT_TRUE(same_bits(drive_cost(m, amplitude_drive(levels.values)), levels.cost));
        const search_result phases = angle_search(m, 6.0, {}, stream);
        EXPECT_TRUE(same_bits(drive_cost(m, phase_drive(6.0, phases.values), search_name::angle_search),
                              phases.cost));
    }
}

TEST(DriveCost, TheTargetsOfOneSearchConvertedAskAnotherForTheSameForces)
{
    const bead_model m = random_model(3, 4);
    const drive_entries u = amplitude_drive({1, -2, 3, 0, 4, -5, 6, -7});
    const bead_model polish =
        convert_fy(m, search_name::level_search, search_name::level_search_polish);
    // Moving the targets to another offset rounds them, so the costs agree only to a relative
    // 1e-6.
    EXPECT_NEAR(drive_cost(polish, u, search_name::level_search_polish), drive_cost(m, u),
                1e-6 * drive_cost(m, u));
    // These two searches share an offset, so the targets must come back exactly unchanged.
    EXPECT_EQ(convert_fy(m, search_name::level_search, search_name::angle_search_multi).fy, m.fy);
    // Unconverted, the polish's cost misses every y-target by the offsets' difference.
    EXPECT_GT(drive_cost(m, u, search_name::level_search_polish), 1e5);
}
