#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "refine/constraint_settings.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/reduced_objective.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double half_pi = 1.5707963267948966;

// The wrapper's bounds: 0 for the first difference, -20 for the others.
constexpr std::int8_t lower_int8[7] = {0, -20, -20, -20, -20, -20, -20};
constexpr double lower[7] = {0, -20, -20, -20, -20, -20, -20};
const std::vector<double> both_bounds(7, 3.0);

// A x <= b with every row 0 <= 0 until a test sets one.
struct constraints {
    std::vector<double> A = std::vector<double>(57 * 7, 0.0);
    std::vector<double> b = std::vector<double>(57, 0.0);
    double& a(int i, int j) { return A[(i - 1) + 57 * (j - 1)]; }  // 1-based
};

difference_vector mapped(const difference_vector& t, const double* bounds = lower,
                         const double* classes = both_bounds.data())
{
    standalone::call_scope call;
    difference_vector x;
    xtransform(call.context(), t, bounds, classes, x);
    return x;
}

reduced_model saved;

void store(const model_fixture& m)
{
    standalone::call_scope call;
    const force_model model = m.model();
    saved.store(call.context(), model.px, model.fx, model.py, model.fy);
}

// A stored model whose objective raises at once (Fy shorter than Fx): a test
// that it is never evaluated.
void store_unevaluable()
{
    model_fixture short_fy(1, 1, 1, 0);
    store(short_fy);
}

// The row test on the caller's layout and on the padded rows of every
// evaluation: both must give the same answer.
bool violated(const difference_vector& x, const constraints& c)
{
    const bool straightforward = violates_rows(x, c.A.data(), c.b.data());
    EXPECT_EQ(violates_rows(x, constraint_rows_of(c.A.data(), c.b.data())), straightforward);
    return straightforward;
}

constraint_params params_of(const constraints& c)
{
    constraint_params p;
    p.model = &saved;
    for (int j = 0; j < 7; ++j) p.lower_bounds[j] = lower[j];
    p.rows = constraint_rows_of(c.A.data(), c.b.data());
    p.bound_class.fill(3.0);
    p.both_bounds = true;
    return p;
}

}  // namespace

// The start transform and its inverse: bounds map back exactly, points in
// between up to rounding.
TEST(Fminsearchcon, StartTransformAndBack)
{
    standalone::call_scope call;
    const difference_vector x0{5, -20, 20, 0, -25, 30, 7.5};
    const difference_vector x0u = transform_start(call.context(), x0, lower);
    EXPECT_EQ(x0u[0], 5.759586531581287);
    EXPECT_EQ(x0u[1], -half_pi);
    EXPECT_EQ(x0u[2], half_pi);
    EXPECT_EQ(x0u[3], 2 * 3.141592653589793);  // the middle of [-20, 20]
    EXPECT_EQ(x0u[4], -half_pi);                // below the bound
    EXPECT_EQ(x0u[5], half_pi);                 // above the bound

    const difference_vector back = mapped(x0u);
    EXPECT_NEAR(back[0], 5.0, 1e-14);
    EXPECT_EQ(back[1], -20.0);
    EXPECT_EQ(back[2], 20.0);
    EXPECT_NEAR(back[3], 0.0, 1e-14);
    EXPECT_EQ(back[4], -20.0);
    EXPECT_EQ(back[5], 20.0);
    EXPECT_NEAR(back[6], 7.5, 1e-14);

    // The first variable on its lower bound 0.
    const difference_vector zero_start = transform_start(call.context(), {0, 0, 0, 0, 0, 0, 0}, lower);
    EXPECT_EQ(zero_start[0], -half_pi);
    EXPECT_EQ(mapped(zero_start)[0], 0.0);
}

TEST(Fminsearchcon, XtransformByBoundClass)
{
    const double bounds[7] = {-3, -3, -3, -3, -3, -3, -3};
    const difference_vector t{1.5, 2, 0.25, 0.5, 9, 9, 9};
    // Classes 0 to 3 take the next transformed value, 4 and others do not.
    const double classes[7] = {0, 1, 4, 2, 3, 7, 4};
    const difference_vector x = mapped(t, bounds, classes);
    EXPECT_EQ(x[0], 1.5);
    EXPECT_EQ(x[1], -3 + 2.0 * 2.0);
    EXPECT_EQ(x[2], -3.0);
    EXPECT_EQ(x[3], 20 - 0.25 * 0.25);
    EXPECT_EQ(x[4], (std::sin(0.5) + 1.0) / 2.0 * 23.0 - 3.0);
    EXPECT_EQ(x[5], 0.0);
    EXPECT_EQ(x[6], -3.0);

    // Whatever t is, a variable of class 3 stays within its bounds; a NaN
    // lands on the upper bound (the minimum ignores it).
    const difference_vector wild = mapped({1e300, -1e300, 3 * half_pi, -half_pi, not_a_number, 0, 1});
    for (int i = 0; i < 7; ++i) {
        EXPECT_GE(wild[i], lower[i]);
        EXPECT_LE(wild[i], 20.0);
    }
    EXPECT_EQ(wild[2], -20.0);
    EXPECT_EQ(wild[3], -20.0);
    EXPECT_EQ(wild[4], 20.0);
}

TEST(Fminsearchcon, RowTest)
{
    struct row {
        const char* what;
        int i, j;
        double a, b, x;
        bool violated;
    };
    const row rows[] = {
        {"equal is satisfied", 1, 1, 1.0, 3.0, 3.0, false},
        {"1e-12 above is violated", 1, 1, 1.0, 3.0, 3.0 + 1e-12, true},
        {"last row, last column", 57, 7, 2.0, 1.0, 0.75, true},
        {"column-major: row 2 of column 1", 2, 1, -1.0, -2.0, 1.0, true},
        {"NaN in A violates nothing", 4, 3, not_a_number, -1.0, 1.0, false},
        {"NaN b violates nothing", 5, 2, 1.0, not_a_number, 100.0, false},
    };
    for (const row& r : rows) {
        constraints c;
        c.a(r.i, r.j) = r.a;
        c.b[r.i - 1] = r.b;
        difference_vector x{};
        x[r.j - 1] = r.x;
        EXPECT_EQ(violated(x, c), r.violated) << r.what;
    }
    // NaN in one entry of a row spoils the whole row's sum.
    constraints c;
    c.a(9, 1) = 1.0;
    c.a(9, 2) = not_a_number;
    c.b[8] = 0.0;
    EXPECT_FALSE(violated({50, 1, 0, 0, 0, 0, 0}, c));
    // A = 0, b = 0: every point is feasible.
    const constraints zero;
    EXPECT_FALSE(violated({20, -20, 20, -20, 20, -20, 20}, zero));
    // Infinite or NaN coordinates against A = 0: the padding rows stay
    // satisfied as the real ones do.
    EXPECT_FALSE(violated({inf, -inf, not_a_number, 0, 0, 0, 0}, zero));
}

// Random rows and points, sums near their bounds, special values among the
// entries: the padded test answers as the straightforward one does.
TEST(Fminsearchcon, PaddedRowTestAgreesWithTheStraightforwardOne)
{
    std::mt19937 gen(5);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    const double specials[] = {not_a_number, inf, -inf, 1e308, -1e308, -0.0, 4.9e-324};
    int violations = 0;
    for (int round = 0; round < 2000; ++round) {
        constraints c;
        for (double& a : c.A) a = below(3) == 0 ? 0.0 : value(gen);
        for (double& b : c.b) b = 4.0 * value(gen) + 6.0;
        difference_vector x;
        for (double& v : x) v = 3.0 * value(gen);
        for (int s = below(3); s > 0; --s) {
            const double special = specials[below(std::size(specials))];
            switch (below(3)) {
            case 0: c.A[below(57 * 7)] = special; break;
            case 1: c.b[below(57)] = special; break;
            default: x[below(7)] = special; break;
            }
        }
        violations += violated(x, c) ? 1 : 0;
    }
    EXPECT_GT(violations, 100);  // both answers occur
    EXPECT_LT(violations, 1900);
}

// The short change of variables of class 3 gives the general one's bits.
TEST(Fminsearchcon, BothBoundsTransformHasTheGeneralBits)
{
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> angle(-20.0, 20.0);
    const double specials[] = {not_a_number, inf, -inf, 1e300, -1e300, half_pi, -half_pi, 0.0, -0.0};
    standalone::call_scope call;
    for (int round = 0; round < 500; ++round) {
        difference_vector t;
        for (double& v : t) v = angle(gen);
        if (round % 5 == 0) t[round % 7] = specials[(round / 5) % std::size(specials)];
        difference_vector quick;
        xtransform_both_bounds(call.context(), t, lower, quick);
        const difference_vector general = mapped(t);
        for (int i = 0; i < 7; ++i)
            ASSERT_EQ(std::memcmp(&quick[i], &general[i], sizeof(double)), 0) << "round " << round;
    }
}

// A point outside the inequalities costs +Inf without reading, or installing,
// the reduced model; inside, the cost is the reduced objective of its image.
TEST(Fminsearchcon, IntrafunSkipsTheObjectiveOutsideTheInequalities)
{
    store_unevaluable();
    constraints c;
    c.a(1, 1) = 1.0;
    c.b[0] = 10.0;
    const constraint_params p = params_of(c);
    standalone::call_scope call;

    EXPECT_EQ(intrafun(call.context(), {half_pi, 0, 0, 0, 0, 0, 0}, p),
              std::numeric_limits<double>::infinity());

    model_fixture m(1);
    m.px.at(1, 2, 2) = 1e-12;
    store(m);
    const difference_vector t{-1, -1, 2, 0, 0, 1, 1};  // x1 = 1.58...
    EXPECT_EQ(intrafun(call.context(), t, p), obj_diff2_persistent(call.context(), saved, mapped(t)));
}

// An infeasible start ends the call through the host's "error" with exactly
// this message, before anything is evaluated; nothing leaks.
TEST(Fminsearchcon, InfeasibleStartRaisesThroughTheHostsError)
{
    store_unevaluable();
    constraints c;
    c.a(1, 1) = 1.0;
    c.b[0] = 3.0;
    const long arrays_before = standalone::live_array_count();
    standalone::call_scope call;
    difference_vector result{};
    const host_error e = expect_host_error([&] {
        fminsearchcon(call.context(), saved, {4, 0, 0, 0, 0, 0, 0}, lower_int8, c.A.data(), c.b.data(),
                      result);
    });
    EXPECT_EQ(e.message(), "Infeasible starting values (linear inequalities failed).");
    EXPECT_EQ(std::string(e.what()), e.message());
    EXPECT_EQ(e.identifier(), "");
    EXPECT_EQ(standalone::live_array_count(), arrays_before);
}

// The host's "error" of a message still raises the message's identifier.
TEST(Fminsearchcon, ErrorOfAMessageKeepsItsIdentifier)
{
    standalone::call_scope call;
    const error_site site{1, 1, "test", ""};
    host_array* id = create_char_row("Coder:MATLAB:innerdim");
    host_array* message = nullptr;
    call_host_function(call.context(), 1, &message, 1, &id, "message", site);
    const host_error e = expect_host_error(
        [&] { call_host_function(call.context(), 0, nullptr, 1, &message, "error", site); });
    EXPECT_EQ(e.identifier(), "Coder:MATLAB:innerdim");
}

// One bead whose x-force is d1^2 against a target of 4 (no y error): the
// refinement finds d1 = 2 and keeps every value within its bounds.
TEST(Fminsearchcon, RefinesWithinTheBounds)
{
    model_fixture m(1);
    m.px.at(1, 2, 2) = 1.0;
    m.fx.values = {4.0};
    m.fy.values = {-9.017992056151775e-13};
    store(m);
    constraints c;
    c.a(1, 1) = 1.0;  // d1 <= 15
    c.b[0] = 15.0;
    standalone::call_scope call;
    difference_vector r{};
    fminsearchcon(call.context(), saved, {5, 1, -1, 2, 0, 3, -4}, lower_int8, c.A.data(), c.b.data(), r);
    EXPECT_NEAR(r[0], 2.0, 1e-6);
    for (int i = 0; i < 7; ++i) {
        EXPECT_GE(r[i], lower[i]);
        EXPECT_LE(r[i], 20.0);
    }
    EXPECT_FALSE(violates_rows(r, c.A.data(), c.b.data()));
}
