/*
 * Checks the force cost of a drive and the lookup that turns a level index into an amplitude. The
 * cost tests build a model_fixture and pass it through cost_of, then compare the result exactly,
 * without tolerance, with a sum worked by hand or by reference_cost, so the order of rounding
 * counts. Failure tests catch the host error instead and check its identifier and the place it
 * reports. The interrupt request is shared by the whole process, so the test that sets it has to
 * withdraw it before ending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "anneal/anneal_amplitudes.hpp"
#include "core/force_model.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

// These sites decide which line, column and function name an index error carries, which is why the
// table of short arrays expects anneal_amplitudes.
const cost_sites& sites() { return amplitude_anneal_default_sites.start_cost; }

double cost_of(const model_fixture& m, const drive_vector& u)
{
    standalone::call_scope call;
    return force_cost(call.context(), u, m.model(), y_force_offset, sites());
}

// The procedure written out with a different loop shape: per bead the
// products of row r summed over r for each column, then over columns.
double reference_cost(model_fixture& m, const drive_vector& u)
{
    double e = 0.0;
    // The length of Fx sets the number of beads; Px, Py and Fy must reach at least as far.
    for (std::int32_t k = 1; k <= m.fx.extents[0]; ++k) {
        double f[2];
        for (int which = 0; which < 2; ++which) {
            auto& p = which == 0 ? m.px : m.py;
            double total = 0.0;
            for (int c = 1; c <= 16; ++c) {
                double y = 0.0;
                for (int r = 1; r <= 16; ++r) y += u[r - 1] * p.at(k, r, c);
                total += u[c - 1] * y;
            }
            f[which] = total;
        }
        const double ex = (f[0] - m.fx.values[k - 1]) * 1e15;
        const double ey = ((f[1] - y_force_offset) - m.fy.values[k - 1]) * 1e15;
        // The x square is added before the y square, bead by bead; another grouping could round
        // differently and break the exact comparison.
        e = (e + ex * ex) + ey * ey;
    }
    return e;
}

}  // namespace

TEST(ForceModel, BeadForceOfASingleEntry)
{
    // Only the product u1 * P(1,1) * u1 is nonzero: 2 * 3 * 2 = 12.
    model_fixture m(1);
    m.px.at(1, 1, 1) = 3.0;
    drive_vector u{};
    u[0] = 2.0;
    EXPECT_EQ(bead_force(&m.px.header, 1, u), 12.0);
}

TEST(ForceModel, CostMatchesTheProcedureOnRandomModels)
{
    model_fixture m(3, 3, 4, 5);  // spare rows and targets are never read
    unsigned seed = 12345;
    m.fill([&] {
        // The unsigned product wraps, which is well defined; the top 24 bits over 2^24 give [0,
        // 1), hence entries from -0.5e-12 up to 0.5e-12.
        seed = seed * 1103515245u + 12345u;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1e-12;
    });
    drive_vector u{};
    // Entries 1 to 8 run from -4 to 3 and the rest stay zero.
    for (int e = 0; e < 8; ++e) u[e] = e - 4.0;
    EXPECT_EQ(cost_of(m, u), reference_cost(m, u));
}

TEST(ForceModel, ZeroDriveCostIsTheSquaredTargets)
{
    model_fixture m(2);
    m.fx.values = {1e-12, -2e-12};
    m.fy.values = {3e-12, 0.0};
    // With no force the x error is minus the target, whose square is the same: 1e-12 scales to
    // about 1000, so bead 1 adds about 1e6.
    const double e1 = 1e-12 * 1e15, e2 = -2e-12 * 1e15;
    const double g1 = (-y_force_offset - 3e-12) * 1e15, g2 = (-y_force_offset - 0.0) * 1e15;
    const double expected = (((0.0 + e1 * e1) + g1 * g1) + e2 * e2) + g2 * g2;
    EXPECT_EQ(cost_of(m, drive_vector{}), expected);
}

TEST(ForceModel, NonFiniteEntryInTheZeroHalfMakesTheCostNaN)
{
    model_fixture m(1);
    // Row 12 meets a zero drive entry, and 0 * Inf is NaN; a cost that skipped the zero entries
    // would miss it.
    m.px.at(1, 12, 3) = std::numeric_limits<double>::infinity();
    drive_vector u{};
    u[0] = 1.0;
    EXPECT_TRUE(std::isnan(cost_of(m, u)));
}

TEST(ForceModel, NoBeadsCostNothingAndReadNothing)
{
    model_fixture m(0, 0, 0, 0);
    EXPECT_EQ(cost_of(m, drive_vector{}), 0.0);
}

TEST(ForceModel, ShortArraysRaiseTheIndexErrorOfTheFirstInCheckOrder)
{
    struct row {
        std::int32_t rows_x, n_x, rows_y, n_y;
        const char* array;
        int index, last, line, column;
    };
    // The index is the first bead past the short array's end: with three beads and one Fy target,
    // bead 2 fails, so index 2 and last 1. In the last row all three arrays are short at bead 2.
    const row cases[] = {
        {2, 3, 3, 3, "Px", 3, 2, 139, 42},
        {3, 3, 2, 3, "Py", 3, 2, 140, 34},
        {3, 3, 3, 1, "Fy", 2, 1, 140, 52},
        {1, 2, 1, 1, "Px", 2, 1, 139, 42},  // Px named before Py and Fy
    };
    for (const row& c : cases) {
        model_fixture m(c.rows_x, c.n_x, c.rows_y, c.n_y);
        const auto e = expect_host_error([&] { cost_of(m, drive_vector{}); });
        EXPECT_EQ(e.identifier(), error_id::index_out_of_bounds);
        EXPECT_EQ(e.location().array_name, c.array);
        EXPECT_EQ(e.value(), c.index);
        EXPECT_EQ(e.location().first, 1);
        EXPECT_EQ(e.location().last, c.last);
        EXPECT_EQ(e.location().line, c.line);
        EXPECT_EQ(e.location().column, c.column);
        EXPECT_EQ(e.location().function_name, "anneal_amplitudes");
    }
}

TEST(ForceModel, InterruptDuringACostRaisesTheInterruptionError)
{
    model_fixture m(1);
    // Raising the error does not clear the request, so a second cost fails too, and so would later
    // tests if it were left set.
    standalone::set_interrupt_requested(true);
    const auto e = expect_host_error([&] { cost_of(m, drive_vector{}); });
    EXPECT_EQ(e.identifier(), error_id::interrupted);
    // The request stands for every search until it is withdrawn.
    EXPECT_TRUE(interrupt_requested());
    EXPECT_EQ(expect_host_error([&] { cost_of(m, drive_vector{}); }).identifier(),
              error_id::interrupted);
    standalone::set_interrupt_requested(false);
    EXPECT_FALSE(interrupt_requested());
    EXPECT_NO_THROW(cost_of(m, drive_vector{}));
}

TEST(LevelLookup, MapsIndicesAndRejectsBadOnes)
{
    const auto& isite = amplitude_anneal_default_sites.start_integer;
    const auto& bsite = amplitude_anneal_default_sites.start_level;
    standalone::call_scope call;
    // Indices count from 0 and the 21 levels step by 1, so the amplitude is the index minus 10.
    EXPECT_EQ(level_amplitude(call.context(), 0.0, isite, bsite), -10.0);
    EXPECT_EQ(level_amplitude(call.context(), 20.0, isite, bsite), 10.0);
    EXPECT_EQ(level_amplitude(call.context(), 10.0, isite, bsite), 0.0);

    struct row {
        double index;
        const char* id;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and the infinities count as non-integers. The whole numbers near and beyond the 32-bit
    // range must still be reported as out of bounds, not wrap into a valid index.
    const row bad[] = {
        {20.5, error_id::non_integer},        {std::nan(""), error_id::non_integer},
        {inf, error_id::non_integer},         {-inf, error_id::non_integer},
        {21.0, error_id::index_out_of_bounds}, {-1.0, error_id::index_out_of_bounds},
        {3e9, error_id::index_out_of_bounds},  {-3e9, error_id::index_out_of_bounds},
        {2147483647.0, error_id::index_out_of_bounds},
    };
    for (const row& r : bad) {
        const auto e = expect_host_error(
            [&] { level_amplitude(call.context(), r.index, isite, bsite); });
        EXPECT_EQ(e.identifier(), r.id) << r.index;
        EXPECT_EQ(e.location().line, 136);
        EXPECT_EQ(e.location().column, 11);
        if (r.id == error_id::index_out_of_bounds) {
            EXPECT_EQ(e.location().array_name, "ampls");
            EXPECT_EQ(e.location().last, 21);
            // The error reports the 1-based position: index 21 gives 22 against a last of 21, and
            // -1 gives 0.
            EXPECT_EQ(e.value(), r.index + 1.0);
        }
    }
}
