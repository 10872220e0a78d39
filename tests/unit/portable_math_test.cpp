// Our sin, cos, atan2 and hypot: within a few units in the last place of the
// true values (long double references), and the C library's answers on the
// special values.
#include "core/portable_math.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

namespace {

using drivefit::portable::sincos;

// |v - ref| in units in the last place of ref (rounded to double).
double ulps(long double ref, double v)
{
    const double r = std::fabs(static_cast<double>(ref));
    const double unit = r == 0.0 ? std::numeric_limits<double>::denorm_min() : std::nextafter(r, INFINITY) - r;
    return static_cast<double>(std::fabs(static_cast<long double>(v) - ref) / unit);
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

// sin of the doubles k pi (rounded) for k = 1, 2, 3, to 20 digits: a long
// double sin that misses them reduces with too short a pi to serve as the
// reference.
bool long_double_sin_is_a_reference()
{
    constexpr long double expected[] = {1.2246467991473531772e-16L, -2.4492935982947063545e-16L,
                                        3.6739403974420595317e-16L};
    for (int k = 1; k <= 3; ++k) {
        volatile double x = k * std::numbers::pi;  // computed at run time, not folded
        if (fabsl(sinl(static_cast<long double>(x)) - expected[k - 1]) > 1e-34L) return false;
    }
    return true;
}

TEST(PortableMath, SinCosWithinOneUnitInTheLastPlace)
{
    if (!long_double_sin_is_a_reference()) GTEST_SKIP() << "no accurate long double sin here";
    std::mt19937_64 g(1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double worst_sin = 0.0, worst_cos = 0.0;
    for (int i = 0; i < 200000; ++i) {
        double x;
        switch (i % 4) {
        case 0: x = 8.0 * unit(g); break;                           // a few turns
        case 1: x = 100.0 * unit(g); break;                         // many
        case 2: x = std::ldexp(unit(g), -static_cast<int>(g() % 40)); break;  // near zero
        default: x = static_cast<double>(static_cast<int>(g() % 64) - 32) * (std::numbers::pi / 8);  // lattice angles
        }
        const auto t = sincos(x);
        worst_sin = std::max(worst_sin, ulps(sinl(static_cast<long double>(x)), t.sin));
        worst_cos = std::max(worst_cos, ulps(cosl(static_cast<long double>(x)), t.cos));
    }
    EXPECT_LE(worst_sin, 1.0);
    EXPECT_LE(worst_cos, 1.0);
    // Far out the reduction still keeps sin^2 + cos^2 at one.
    for (double x : {1e5, -7.5e5, 1e6 + 0.25, 3e7, 1e300}) {
        const auto t = sincos(x);
        EXPECT_NEAR(t.sin * t.sin + t.cos * t.cos, 1.0, 1e-15) << x;
    }
}

TEST(PortableMath, Atan2AndHypotWithinAFewUnits)
{
    std::mt19937_64 g(2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double worst_angle = 0.0, worst_length = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double y = unit(g) * std::ldexp(1.0, static_cast<int>(g() % 40) - 20);
        const double x = unit(g) * std::ldexp(1.0, static_cast<int>(g() % 40) - 20);
        worst_angle = std::max(worst_angle, ulps(atan2l(y, x), drivefit::portable::atan2(y, x)));
        worst_length = std::max(worst_length, ulps(sqrtl(static_cast<long double>(x) * x + static_cast<long double>(y) * y),
                                                   drivefit::portable::hypot(x, y)));
    }
    EXPECT_LE(worst_angle, 3.0);
    EXPECT_LE(worst_length, 2.0);
    EXPECT_EQ(drivefit::portable::hypot(1e300, 1e300), std::hypot(1e300, 1e300));
    EXPECT_EQ(drivefit::portable::hypot(3e-320, 4e-320), std::hypot(3e-320, 4e-320));
}

TEST(PortableMath, SpecialValuesAsTheCLibraryHasThem)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {0.0, -0.0, inf, -inf, nan, 5e-324, -5e-324}) {
        const auto t = sincos(x);
        EXPECT_TRUE(same(t.sin, std::sin(x)) || (std::isnan(t.sin) && std::isnan(std::sin(x)))) << x;
        EXPECT_TRUE(same(t.cos, std::cos(x)) || (std::isnan(t.cos) && std::isnan(std::cos(x)))) << x;
    }
    const double values[] = {0.0, -0.0, 1.0, -1.0, 5e-324, inf, -inf, nan};
    for (double y : values)
        for (double x : values) {
            EXPECT_TRUE(same(drivefit::portable::atan2(y, x), std::atan2(y, x))) << y << ", " << x;
            EXPECT_TRUE(same(drivefit::portable::hypot(x, y), std::hypot(x, y))) << y << ", " << x;
        }
}

}  // namespace
