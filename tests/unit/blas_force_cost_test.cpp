// The BLAS y-force cost against force_cost, and its run-time shape errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/blas_force_cost.hpp"
#include <drivefit/host_error.hpp>
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::array_view;
using drivefit::testing::expect_host_error;

namespace {

const cost_sites sites = {
    {1, -1, 139, 42, "Px", "anneal_amplitudes", nullptr},
    {1, -1, 139, 56, "Fx", "anneal_amplitudes", nullptr},
    {1, -1, 140, 34, "Py", "anneal_amplitudes", nullptr},
    {1, -1, 140, 52, "Fy", "anneal_amplitudes", nullptr},
};

std::uint64_t bits(double v)
{
    std::uint64_t b;
    // Copying the bytes keeps 0.0 and -0.0 apart, which == would call equal.
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Equal bits, or both NaN (a NaN's payload is not part of the result).
::testing::AssertionResult same_double(double a, double b)
{
    // The NaN test is needed because two NaNs can differ in payload or sign and still count as the
    // same result.
    if (bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b;
}

// A model with a y-stack of `rows` x s x 16.
struct model_with_y {
    array_view px, fx, py, fy;
    // P_x slices are always 16 x 16 (256 entries a bead), so a wrong second extent can only come
    // from P_y. All values start at zero, which is enough for the tests that look only at shapes
    // and errors.
    model_with_y(std::int32_t n, std::int32_t s, std::int32_t rows_x, std::int32_t rows_y)
        : px({rows_x, 16, 16}, std::vector<double>(static_cast<std::size_t>(rows_x) * 256)),
          fx({n}, std::vector<double>(static_cast<std::size_t>(n))),
          py({rows_y, s, 16}, std::vector<double>(static_cast<std::size_t>(rows_y) * s * 16)),
          fy({n}, std::vector<double>(static_cast<std::size_t>(n)))
    {
    }
    // The result points at the headers inside this object, so the object must outlive every use of
    // the model.
    force_model model() const { return {&px.header, &fx.header, &py.header, &fy.header}; }
};

// Entries of every magnitude, with the occasional zero, -0, subnormal, huge
// value, infinity or NaN.
double random_entry(std::mt19937_64& g, double special_rate)
{
    // The exponent is drawn separately from the mantissa so that sizes spread evenly over the
    // powers of two, from about 1e-10 (2^10 * 1e-13) down past 1e-31 (2^-60 * 1e-13). Sums over
    // such entries round differently as soon as the order of additions changes, which a bitwise
    // comparison then shows.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 10);
    if (std::uniform_real_distribution<double>(0, 1)(g) < special_rate) {
        constexpr double specials[] = {0.0,   -0.0, 5e-324, -1e300, 1e300,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN()};
        return specials[std::uniform_int_distribution<int>(0, 7)(g)];
    }
    return std::ldexp(unit(g), exponent(g)) * 1e-13;
}

}  // namespace

TEST(BlasForceCost, EqualsForceCostBitForBitOnRandomModels)
{
    std::mt19937_64 g(20261222);
    std::uniform_int_distribution<int> beads(0, 6);
    std::uniform_int_distribution<int> level(-10, 10);
    // The rate of specials repeats every 3 trials and the sixteen-entry drive every 4, so each
    // pairing of the two comes up once in 12 trials. The bead count may be 0, which covers the
    // empty sum as well.
    for (int trial = 0; trial < 3000; ++trial) {
        const std::int32_t n = beads(g);
        model_with_y m(n, 16, n, n);
        // Most models finite; some with a rare special entry; some full of them.
        const double rate = trial % 3 == 0 ? 0.0 : trial % 3 == 1 ? 0.002 : 0.05;
        for (auto* a : {&m.px, &m.fx, &m.py, &m.fy})
            for (double& v : a->values) v = random_entry(g, rate);
        drive_vector u{};
        // Integer levels from -10 to 10 go into the first eight entries; the initialiser leaves
        // the other eight at zero.
        for (int e = 0; e < 8; ++e) u[e] = level(g);
        // Drive vectors of the phase searches fill all sixteen entries.
        if (trial % 4 == 3)
            for (double& v : u) v = std::uniform_real_distribution<double>(-10, 10)(g);

        standalone::call_scope call;
        const double expected = force_cost(call.context(), u, m.model(), y_force_offset, sites);
        const double got = blas_force_cost(call.context(), u, m.model(), y_force_offset, sites);
        ASSERT_TRUE(same_double(got, expected)) << "trial " << trial << ", N " << n;
    }
}

TEST(BlasForceCost, SecondExtentOtherThanSixteenRaisesTheProductErrors)
{
    constexpr const char* inner = "Coder:MATLAB:innerdim";
    constexpr const char* scalar = "Coder:toolbox:mtimes_noDynamicScalarExpansion";
    struct row {
        std::int32_t s;
        std::int32_t rows_x;  // 0: P_x lacks bead 1
        const char* id;
        int line;
        int column;
    };
    // Each row gives the error that must win. At s = 0, 7 or 15 the row product fails at once,
    // whatever P_x holds. At s = 1 the row product passes, so P_x is looked at before the column
    // product can fail: with a P_x row the scalar error appears, without one the bounds error
    // does.
    const row cases[] = {
        {0, 1, inner, 103, 23},
        {7, 1, inner, 103, 23},
        {15, 1, inner, 103, 23},
        {1, 1, scalar, 98, 23},
        // The row product comes before the P_x check ...
        {7, 0, inner, 103, 23},
        // ... the column product, where s = 1 fails, after it.
        {1, 0, error_id::index_out_of_bounds, 139, 42},
    };
    for (const row& c : cases) {
        // The model has two beads, so with rows_x = 1 the P_x row of bead 2 is missing too. The
        // expected product error shows that bead 1 is finished with before bead 2 is examined.
        model_with_y m(2, c.s, c.rows_x, 2);
        drive_vector u{};
        u[0] = 3;
        // Counted after the model is built, so a difference at the end of the loop body can only
        // come from the failing call.
        const long arrays_before = standalone::live_array_count();
        standalone::call_scope call;
        // This stands in for the caller's frame, which must come first in the error's call chain.
        const call_site frame{140, "anneal_amplitudes", nullptr};
        const call_context ctx = nested(call.context(), frame);
        const auto e = expect_host_error(
            [&] { blas_force_cost(ctx, u, m.model(), y_force_offset, sites); });
        EXPECT_EQ(e.identifier(), c.id) << "s = " << c.s;
        EXPECT_EQ(e.location().line, c.line);
        EXPECT_EQ(e.location().column, c.column);
        if (c.id != error_id::index_out_of_bounds) {
            EXPECT_EQ(e.location().function_name, "eml_mtimes_helper");
            ASSERT_EQ(e.call_chain().size(), 2u);
            EXPECT_EQ(e.call_chain()[0].line, 140);
            EXPECT_EQ(e.call_chain()[1].function_name, "eml_mtimes_helper");
            EXPECT_EQ(e.call_chain()[1].line, 21);
        }
        EXPECT_EQ(standalone::live_array_count(), arrays_before);
    }
}

TEST(BlasForceCost, NoBeadsExamineNoShape)
{
    // Extents 0, 1 and 7 would each raise a product error if there were a bead; with none, the
    // cost must return exactly 0.0 before it looks at a slice.
    for (std::int32_t s : {0, 1, 7, 16}) {
        model_with_y m(0, s, 0, 0);
        standalone::call_scope call;
        EXPECT_EQ(blas_force_cost(call.context(), drive_vector{}, m.model(), y_force_offset, sites),
                  0.0);
    }
}

TEST(BlasForceCost, ShortArraysAreNamedInTheOrderPyPxFxFy)
{
    struct row {
        std::int32_t rows_x, rows_y, n_y;
        const char* name;
    };
    // The first three rows leave two arrays short for bead 2, so the name tells which check ran
    // first: Py before Px, Py before Fy, then Px before Fy. In the last row only Fy is short.
    for (const row r : {row{1, 1, 2, "Py"}, row{2, 1, 1, "Py"}, row{1, 2, 1, "Px"},
                        row{2, 2, 1, "Fy"}}) {
        model_with_y m(2, 16, r.rows_x, r.rows_y);
        // Only the fy of this second model is used, which lets the length of F_y differ from that
        // of F_x; its empty stacks are never passed on.
        model_with_y fy_short(r.n_y, 16, 0, 0);
        const force_model fm{&m.px.header, &m.fx.header, &m.py.header, &fy_short.fy.header};
        standalone::call_scope call;
        const auto e = expect_host_error(
            [&] { blas_force_cost(call.context(), drive_vector{}, fm, y_force_offset, sites); });
        EXPECT_EQ(e.identifier(), error_id::index_out_of_bounds);
        EXPECT_EQ(e.location().array_name, r.name);
        // Both beads are asked for but the short array holds one, so the index reported is 2.
        EXPECT_EQ(e.value(), 2.0);
    }
}

TEST(BlasForceCost, ProductErrorsGoThroughTheHostsMessageAndError)
{
    std::vector<std::string> calls;
    host_array* made = nullptr;
    standalone::set_host_function("message", [&](int nres, host_array** res, int, host_array**) {
        calls.push_back("message");
        // The pointer is kept so that the error handler can tell this very array from another one.
        // The array passes to the caller through res[0], and the final count checks that it is
        // freed.
        made = standalone::create_double_array({1, 1}, {42.0});
        if (nres > 0) res[0] = made;
    });
    // This handler returns normally, so the exception expected below has to be thrown by the code
    // that called it.
    standalone::set_host_function("error", [&](int, host_array**, int nargs, host_array** args) {
        // Handed the message, and (like an "error" that returns) nothing else.
        calls.push_back(nargs == 1 && args[0] == made ? "error(message)" : "error(?)");
    });
    const long arrays_before = standalone::live_array_count();
    {
        // A second extent of 7 makes the row product fail at the first bead.
        model_with_y m(1, 7, 1, 1);
        standalone::call_scope call;
        const auto e = expect_host_error([&] {
            blas_force_cost(call.context(), drive_vector{}, m.model(), y_force_offset, sites);
        });
        EXPECT_EQ(e.identifier(), "Coder:MATLAB:innerdim");
    }
    // Both handlers hold references to locals of this test, so they must be unregistered before it
    // returns.
    standalone::set_host_function("message", nullptr);
    standalone::set_host_function("error", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"message", "error(message)"}));
    EXPECT_EQ(standalone::live_array_count(), arrays_before);
}
