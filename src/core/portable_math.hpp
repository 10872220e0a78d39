// sin, cos, atan2 and hypot that give the same bits on every processor and
// with every C library.
//
// The C library picks its elementary functions at run time (a fused
// multiply-add variant where the processor has one), and those variants
// differ in the last bit for about one argument in a thousand; another C
// library differs again. A search that forms its drive vectors or rounds its
// phases with them would then return other settings on another machine.
// These use only +, -, *, /, sqrt and exact roundings to an integer, in a
// fixed order, so with contraction off (as the build has it) they are the
// same everywhere. They are within a few units in the last place of the
// true values for arguments up to a million radians; beyond, the reduction
// loses accuracy but not reproducibility.
#pragma once

#include <cmath>
#include <limits>

namespace drivefit::portable {

struct sin_cos {
    double sin;
    double cos;
};

// sin and cos of x in radians: NaN for NaN and infinite x, (±0, 1) for ±0.
sin_cos sincos(double x);

// The angle of (x, y) in (-pi, pi], with the C library's signed zeros, NaN
// and infinite cases.
double atan2(double y, double x);

// sqrt(x^2 + y^2) without overflow or underflow in the squares; +Inf when
// either is infinite, else NaN when either is NaN. Inline: the eigenproblems
// of the lifted start take it in their inner loops.
inline double hypot(double x, double y)
{
    x = std::fabs(x);
    y = std::fabs(y);
    constexpr double largest = std::numeric_limits<double>::max();
    if (!(x <= largest && y <= largest))  // one of them infinite or NaN
        return std::isinf(x) || std::isinf(y) ? std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::quiet_NaN();
    const double big = x < y ? y : x, small = x < y ? x : y;
    if (big == 0.0) return 0.0;
    const double ratio = small / big;
    return big * std::sqrt(1.0 + ratio * ratio);
}

}  // namespace drivefit::portable
