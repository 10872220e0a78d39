#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "refine/fminsearch.hpp"
#include "refine/simplex_settings.hpp"
#include "test_support.hpp"

using namespace drivefit;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// An objective that records every point it is asked about and answers from
// a function of the evaluation number and the point.
struct recorder {
    std::function<double(std::size_t call, const simplex_point& x)> answer;
    std::vector<simplex_point> points;

    static double evaluate(const call_context&, const simplex_point& x, const void* data)
    {
        auto* self = static_cast<recorder*>(const_cast<void*>(data));
        self->points.push_back(x);
        return self->answer(self->points.size() - 1, x);
    }

    double run(simplex_point& x)
    {
        standalone::call_scope call;
        return fminsearch(call.context(), x, simplex_objective{evaluate, this});
    }
};

// Scripted values for the eight start vertices, then `after` for the rest.
std::function<double(std::size_t, const simplex_point&)> script(std::vector<double> values,
                                                                 double after)
{
    return [values, after](std::size_t call, const simplex_point&) {
        return call < values.size() ? values[call] : after;
    };
}

const std::vector<double> start_0_to_7 = {0, 1, 2, 3, 4, 5, 6, 7};

simplex_point centroid(const std::vector<simplex_point>& columns, std::initializer_list<int> order)
{
    simplex_point xbar;
    for (int i = 0; i < 7; ++i) {
        auto it = order.begin();
        double sum = columns[*it++][i];
        for (; it != order.end(); ++it) sum = sum + columns[*it][i];
        xbar[i] = sum / 7.0;
    }
    return xbar;
}

simplex_point line_point(const simplex_point& xbar, double a, const simplex_point& w, double b)
{
    simplex_point p;
    for (int i = 0; i < 7; ++i) p[i] = a * xbar[i] - b * w[i];
    return p;
}

double rosenbrock(const simplex_point& x)
{
    double f = 0.0;
    for (int i = 0; i < 6; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        const double b = 1.0 - x[i];
        f += 100.0 * a * a + b * b;
    }
    return f;
}

}  // namespace

TEST(Fminsearch, FloatSpacing)
{
    EXPECT_EQ(float_spacing(1.0), std::ldexp(1.0, -52));
    EXPECT_EQ(float_spacing(-1.0), std::ldexp(1.0, -52));
    EXPECT_EQ(float_spacing(0.75), std::ldexp(1.0, -53));
    EXPECT_EQ(float_spacing(std::ldexp(1.0, 78)), std::ldexp(1.0, 26));
    EXPECT_EQ(float_spacing(0.0), 4.9406564584124654e-324);
    EXPECT_EQ(float_spacing(2.2250738585072014e-308), 4.9406564584124654e-324);
    EXPECT_EQ(float_spacing(1e-310), 4.9406564584124654e-324);
    EXPECT_TRUE(std::isnan(float_spacing(infinity)));
    EXPECT_TRUE(std::isnan(float_spacing(not_a_number)));
}

// The spacing from the bit pattern against frexp and ldexp: every exponent
// (normal, subnormal and zero results), both signs, random fractions.
TEST(Fminsearch, FloatSpacingFromBitsMatchesFrexp)
{
    std::mt19937_64 gen(3);
    std::vector<double> values = {0.0, -0.0, 4.9406564584124654e-324, 2.2250738585072014e-308,
                                  2.2250738585072019e-308, 1.7976931348623157e308, infinity,
                                  -infinity, not_a_number};
    for (std::uint64_t biased = 0; biased < 2048; ++biased)
        for (std::uint64_t fraction : {std::uint64_t{0}, std::uint64_t{1}, gen() >> 12})
            for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63})
                values.push_back(std::bit_cast<double>(sign | biased << 52 | fraction));
    for (double v : values) {
        const double fast = float_spacing(v);
        const double reference = float_spacing_reference(v);
        if (std::isnan(reference))
            EXPECT_TRUE(std::isnan(fast)) << v;
        else
            EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(reference)) << v;
    }
}

// The centroid with the coordinates side by side against the one that sums
// coordinate by coordinate: the same bits for every order of the vertices,
// special values among the coordinates included.
TEST(Fminsearch, CentroidHasTheReferenceBits)
{
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> coordinate(-30.0, 30.0);
    const double specials[] = {not_a_number, infinity, -infinity, 1.7e308, -1.7e308, -0.0, 4.9e-324};
    vertex_order order{0, 1, 2, 3, 4, 5, 6, 7};
    for (int round = 0; round < 2000; ++round) {
        simplex_matrix simplex;
        for (auto& vertex : simplex)
            for (double& v : vertex) v = coordinate(gen);
        for (int s = round % 4; s > 0; --s)
            simplex[gen() % vertex_count][gen() % simplex_dimension] = specials[gen() % std::size(specials)];
        std::shuffle(order.begin(), order.end(), gen);
        const simplex_point fast = centroid_of_best(simplex, order);
        const simplex_point reference = centroid_of_best_reference(simplex, order);
        for (int i = 0; i < simplex_dimension; ++i) {
            if (std::isnan(reference[i]))
                ASSERT_TRUE(std::isnan(fast[i])) << "round " << round;
            else
                ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(reference[i]))
                    << "round " << round << ", coordinate " << i;
        }
    }
}

TEST(Fminsearch, VertexOrderKeepsTiesAndPutsNaNLast)
{
    EXPECT_EQ(sort_vertices({3, 1, not_a_number, 1, 0, 3, not_a_number, -2}),
              (vertex_order{7, 4, 1, 3, 0, 5, 2, 6}));

    // The new vertex (at the end) moves past strictly larger values only.
    vertex_values f{0, 1, 2, 2, 3, 4, 5, 2};
    vertex_order order{0, 1, 2, 3, 4, 5, 6, 7};
    settle_last_vertex(order, f);
    EXPECT_EQ(order, (vertex_order{0, 1, 2, 3, 7, 4, 5, 6}));
    // A NaN newcomer stays last; so does one behind a NaN.
    f = {0, 1, 2, 3, 4, 5, 6, not_a_number};
    order = {0, 1, 2, 3, 4, 5, 6, 7};
    settle_last_vertex(order, f);
    EXPECT_EQ(order, (vertex_order{0, 1, 2, 3, 4, 5, 6, 7}));
    f = {0, 1, 2, 3, 4, 5, not_a_number, -1};
    settle_last_vertex(order, f);
    EXPECT_EQ(order, (vertex_order{0, 1, 2, 3, 4, 5, 6, 7}));

    // After a shrink equal values keep their previous relative order, which
    // need not be their number order.
    f = {1, 1, 0, 1, 2, not_a_number, 0, 1};
    order = {7, 3, 2, 6, 1, 0, 4, 5};
    resort_vertices(order, f);
    EXPECT_EQ(order, (vertex_order{2, 6, 7, 3, 1, 0, 4, 5}));
}

TEST(Fminsearch, StartSimplexStepsEachCoordinate)
{
    recorder r{script(start_0_to_7, 0.0), {}};
    simplex_point x{2, 0, -4, 1e-300, not_a_number, 0, 1};
    r.run(x);
    ASSERT_GE(r.points.size(), 8u);
    const simplex_point start{2, 0, -4, 1e-300, not_a_number, 0, 1};
    for (int j = 0; j < 7; ++j) {
        for (int i = 0; i < 7; ++i) {
            if (i == j) continue;
            const double got = r.points[j + 1][i];
            EXPECT_TRUE(got == start[i] || (std::isnan(got) && std::isnan(start[i])));
        }
    }
    EXPECT_EQ(r.points[1][0], 2.1);
    EXPECT_EQ(r.points[2][1], 0.00025);
    EXPECT_EQ(r.points[3][2], 1.05 * -4.0);
    EXPECT_EQ(r.points[4][3], 1.05 * 1e-300);
    EXPECT_TRUE(std::isnan(r.points[5][4]));  // NaN counts as non-zero
    EXPECT_EQ(r.points[6][5], 0.00025);
    EXPECT_EQ(r.points[7][6], 1.05);
}

// Each iteration on a constant objective reflects (not better), contracts
// inside (not better) and shrinks; the search stops once the vertices are
// within 1e-4, having halved a spread of 0.05 nine times.
TEST(Fminsearch, ConstantObjectiveShrinksUntilTheVerticesMeet)
{
    recorder r{[](std::size_t, const simplex_point&) { return 5.0; }, {}};
    simplex_point x{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(r.run(x), 5.0);
    EXPECT_EQ(x, (simplex_point{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(r.points.size(), 8u + 9 * 9);

    const std::vector<simplex_point> start(r.points.begin(), r.points.begin() + 8);
    const simplex_point xbar = centroid(start, {0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(r.points[8], line_point(xbar, 2.0, start[7], 1.0));
    simplex_point inside;
    for (int i = 0; i < 7; ++i) inside[i] = 0.5 * start[7][i] + 0.5 * xbar[i];
    EXPECT_EQ(r.points[9], inside);
    for (int c = 1; c < 8; ++c) {
        simplex_point shrunk;
        for (int i = 0; i < 7; ++i) shrunk[i] = (start[c][i] - start[0][i]) * 0.5 + start[0][i];
        EXPECT_EQ(r.points[9 + c], shrunk) << c;
    }
}

TEST(Fminsearch, TieRules)
{
    simplex_point x0{1, 2, 3, 4, 5, 6, 7};

    // Expansion as good as the reflection: the reflected point is taken. It
    // becomes the best vertex and, everything later being worse, is returned.
    {
        recorder r{[](std::size_t call, const simplex_point&) {
                       if (call < 8) return 1.0 + static_cast<double>(call);
                       return call < 10 ? 0.0 : 1000.0;
                   },
                   {}};
        simplex_point x = x0;
        EXPECT_EQ(r.run(x), 0.0);
        EXPECT_EQ(x, r.points[8]);
        EXPECT_NE(r.points[8], r.points[9]);
    }
    // Outside contraction as good as the reflection: the contraction is taken
    // (the next evaluation reflects again instead of shrinking).
    {
        recorder r{[](std::size_t call, const simplex_point&) {
                       if (call < 8) return static_cast<double>(call);
                       return call < 10 ? 6.5 : 0.5;
                   },
                   {}};
        simplex_point x = x0;
        r.run(x);
        const std::vector<simplex_point> start(r.points.begin(), r.points.begin() + 8);
        const simplex_point xbar = centroid(start, {0, 1, 2, 3, 4, 5, 6});
        EXPECT_EQ(r.points[9], line_point(xbar, 1.5, start[7], 0.5));
        EXPECT_EQ(r.points[10], line_point(xbar, 2.0, r.points[9], 1.0));
    }
    // Inside contraction as good as the worst vertex: the simplex shrinks.
    {
        recorder r{script(start_0_to_7, 7.0), {}};
        simplex_point x = x0;
        r.run(x);
        const std::vector<simplex_point> start(r.points.begin(), r.points.begin() + 8);
        simplex_point shrunk;
        for (int i = 0; i < 7; ++i) shrunk[i] = (start[1][i] - start[0][i]) * 0.5 + start[0][i];
        EXPECT_EQ(r.points[10], shrunk);
    }
}

// A NaN at the start point sorts last: the first reflection mirrors it
// through the centroid of the other seven, best (vertex 2) first.
TEST(Fminsearch, NaNStartValueSortsLast)
{
    recorder r{script({not_a_number, 1, 2, 3, 4, 5, 6, 7}, 100.0), {}};
    simplex_point x{1, 2, 3, 4, 5, 6, 7};
    r.run(x);
    const std::vector<simplex_point> start(r.points.begin(), r.points.begin() + 8);
    const simplex_point xbar = centroid(start, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(r.points[8], line_point(xbar, 2.0, start[0], 1.0));
}

// 791 iterations of one accepted reflection each bring the count to 799,
// below the limit; the last iteration then shrinks: 808 evaluations.
TEST(Fminsearch, EvaluationLimitIsTestedAtTheTopOfTheLoopOnly)
{
    recorder r{[](std::size_t call, const simplex_point&) {
                   if (call < 8) return static_cast<double>(call);
                   if (call < 799) return 1.0 / static_cast<double>(call);
                   return 100.0;
               },
               {}};
    simplex_point x{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(r.run(x), 0.0);
    EXPECT_EQ(r.points.size(), 808u);
    EXPECT_EQ(x, (simplex_point{1, 2, 3, 4, 5, 6, 7}));
}

TEST(Fminsearch, NeverMoreThan808Evaluations)
{
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        // Values that settle only when the vertices coincide: a hash of the point.
        recorder r{[seed](std::size_t, const simplex_point& x) {
                       std::uint64_t h = seed * 0x9E3779B97F4A7C15ull;
                       for (double v : x) {
                           std::uint64_t bits;
                           std::memcpy(&bits, &v, 8);
                           h = (h ^ bits) * 0xBF58476D1CE4E5B9ull;
                           h ^= h >> 31;
                       }
                       return static_cast<double>(h >> 11);
                   },
                   {}};
        simplex_point x{0, 1, 2, 3, 4, 5, 6};
        r.run(x);
        EXPECT_LE(r.points.size(), 808u);
    }
    // All +Inf: the function test passes, and the search stops once the
    // vertices have shrunk to within 1e-4.
    recorder all_inf{[](std::size_t, const simplex_point&) { return infinity; }, {}};
    simplex_point x{1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(all_inf.run(x), infinity);
    EXPECT_EQ(all_inf.points.size(), 8u + 9 * 9);
}

TEST(Fminsearch, ErrorsOfTheObjectiveEndTheSearch)
{
    recorder r{[](std::size_t call, const simplex_point&) -> double {
                   if (call == 20) throw std::runtime_error("objective failed");
                   return static_cast<double>(call % 5);
               },
               {}};
    simplex_point x{1, 2, 3, 4, 5, 6, 7};
    EXPECT_THROW(r.run(x), std::runtime_error);
    EXPECT_EQ(r.points.size(), 21u);
}

TEST(Fminsearch, MinimisesAQuadraticBowl)
{
    recorder r{[](std::size_t, const simplex_point& x) {
                   double f = 0.0;
                   for (int i = 0; i < 7; ++i) f += (i + 1) * (x[i] - (i - 3)) * (x[i] - (i - 3));
                   return f;
               },
               {}};
    simplex_point x{1, 1, 1, 1, 1, 1, 1};
    const double f = r.run(x);
    EXPECT_LT(f, 1e-4);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(x[i], i - 3, 1e-2);
}

// Rosenbrock in seven variables. Each search is cut off at 800 evaluations;
// restarted from its result, it reaches the minimum at (1, ..., 1) from zero.
// From the classic start (-1.2, 1, -1.2, ...) it ends in the function's other
// minimum, near (-0.99, 0.99, ...), where the value is 3.98.
TEST(Fminsearch, SolvesRosenbrockInSevenVariables)
{
    recorder r{[](std::size_t, const simplex_point& x) { return rosenbrock(x); }, {}};
    simplex_point x{};
    double f = r.run(x);
    EXPECT_LE(r.points.size(), 808u);
    EXPECT_LT(f, rosenbrock({}));
    for (int restart = 0; restart < 10 && f > 1e-6; ++restart) {
        const double before = f;
        f = r.run(x);
        EXPECT_LE(f, before);
    }
    EXPECT_LT(f, 1e-6);
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-2);

    simplex_point classic{-1.2, 1, -1.2, 1, -1.2, 1, -1.2};
    f = r.run(classic);
    for (int restart = 0; restart < 3; ++restart) f = r.run(classic);
    EXPECT_NEAR(f, 3.98360, 1e-4);
    EXPECT_NEAR(classic[0], -0.9917, 1e-3);
}
