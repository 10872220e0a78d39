// Minimum and maximum that ignore a NaN operand: the other operand is
// returned, so NaN comes out only when both are NaN.
#pragma once

#include <cmath>

namespace drivefit {

inline double nan_ignoring_min(double a, double b)
{
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

inline double nan_ignoring_max(double a, double b)
{
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

}  // namespace drivefit
