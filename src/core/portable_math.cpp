#include "core/portable_math.hpp"

#include <cmath>
#include <limits>

namespace drivefit::portable {

namespace {

// pi/2 in three parts: the first two of 33 significant bits, so that their
// products with a quadrant count below 2^20 are exact.
constexpr double pio2_1 = 0x1.921fb544p+0;
constexpr double pio2_2 = 0x1.0b4611a6p-34;
constexpr double pio2_3 = 0x1.3198a2e037073p-69;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;
// Quadrant counts below this keep the three-part reduction exact.
constexpr double exact_reduction_limit = 0x1p20;
constexpr double two_pi = 0x1.921fb54442d18p+2;

// The Taylor series of sin and cos, truncated where the next term is below
// 1e-19 of the value over |r| <= pi/4.
// Each takes the reduced argument as r + lo, lo below half a unit of r.
double sin_series(double r, double lo)
{
    const double z = r * r;
    const double p =
        -1.0 / 6 +
        z * (1.0 / 120 +
             z * (-1.0 / 5040 +
                  z * (1.0 / 362880 +
                       z * (-1.0 / 39916800 +
                            z * (1.0 / 6227020800.0 +
                                 z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0)))))));
    // sin(r + lo) = sin(r) + lo cos(r), to the rounding of lo's term
    return r + (r * z * p + lo * (1.0 - 0.5 * z));
}

double cos_series(double r, double lo)
{
    const double z = r * r;
    const double p =
        1.0 / 24 +
        z * (-1.0 / 720 +
             z * (1.0 / 40320 +
                  z * (-1.0 / 3628800 +
                       z * (1.0 / 479001600 +
                            z * (-1.0 / 87178291200.0 +
                                 z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0)))))));
    // 1 - z/2 rounded, and what that rounding lost added back with the
    // small terms; cos(r + lo) = cos(r) - lo sin(r).
    const double half = 0.5 * z;
    const double w = 1.0 - half;
    return w + (((1.0 - w) - half) + (z * z * p - r * lo));
}

// atan(v) for |v| <= tan(pi/16): its series to v^25.
double atan_series(double v)
{
    // atan(v) = v - v z (1/3 - z/5 + z^2/7 - ...), z = v^2
    const double z = v * v;
    double q = -1.0 / 25;
    for (int n = 11; n >= 1; --n) q = (n % 2 == 1 ? 1.0 : -1.0) / (2 * n + 1) + z * q;
    return v - v * z * q;
}

constexpr double tan_pi_8 = 0x1.a827999fcef32p-2;  // rounded; atan of it below
constexpr double atan_tan_pi_8 = 0x1.921fb54442d18p-2;
constexpr double tan_pi_16 = 0x1.975f5e0553158p-3;
constexpr double pio2_hi = 0x1.921fb54442d18p+0, pio2_lo = 0x1.1a62633145c07p-54;
constexpr double pi_hi = 0x1.921fb54442d18p+1, pi_lo = 0x1.1a62633145c07p-53;

// atan(u) for |u| <= tan(pi/8), by atan(u) = atan(t) + atan((u - t) / (1 + u t)).
double atan_small(double u)
{
    const double a = std::fabs(u);
    if (a <= tan_pi_16) return atan_series(u);
    const double r = atan_tan_pi_8 + atan_series((a - tan_pi_8) / (1.0 + a * tan_pi_8));
    return u < 0.0 ? -r : r;
}

// atan(t) for 0 <= t <= 1.
double atan_unit(double t)
{
    if (t <= tan_pi_8) return atan_small(t);
    return 0.5 * pio2_hi + (atan_small((t - 1.0) / (t + 1.0)) + 0.5 * pio2_lo);
}

}  // namespace

sin_cos sincos(double x)
{
    if (!std::isfinite(x)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    if (x == 0.0) return {x, 1.0};  // the sign of a zero survives
    double k = std::nearbyint(x * two_over_pi);
    if (!(std::fabs(k) < exact_reduction_limit)) {
        x = std::fmod(x, two_pi);  // exact, if not the true remainder
        k = std::nearbyint(x * two_over_pi);
    }
    // x - k pi/2 as r + lo: the first product's difference is exact, the
    // second's rounding is kept in lo with the third part.
    const double t = x - k * pio2_1, w = k * pio2_2;
    const double y = t - w;
    const double y_lo = ((t - y) - w) - k * pio2_3;
    const double r = y + y_lo;
    const double lo = y_lo - (r - y);
    const double s = sin_series(r, lo), c = cos_series(r, lo);
    switch (static_cast<int>(std::fmod(k, 4.0) + 4.0) % 4) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
    }
}

double atan2(double y, double x)
{
    if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
    const double ay = std::fabs(y), ax = std::fabs(x);
    const bool left = std::signbit(x);  // -0 counts as the left half plane
    double angle;
    if (ay == 0.0)
        angle = left ? pi_hi : 0.0;
    else if (ax == 0.0)
        angle = pio2_hi;
    else if (std::isinf(ax))
        angle = std::isinf(ay) ? (left ? 3.0 * (0.5 * pio2_hi) : 0.5 * pio2_hi) : (left ? pi_hi : 0.0);
    else if (std::isinf(ay))
        angle = pio2_hi;
    else {
        angle = ay <= ax ? atan_unit(ay / ax) : (pio2_hi - atan_unit(ax / ay)) + pio2_lo;
        if (left) angle = (pi_hi - angle) + pi_lo;
    }
    return std::copysign(angle, y);
}

}  // namespace drivefit::portable
