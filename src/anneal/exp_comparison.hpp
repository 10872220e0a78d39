// The Metropolis test exp(x) > u without the exponential where its answer
// is already known: the same answer for every x and u.
#pragma once

#include <cmath>

namespace drivefit {

// exp(x) > u. For x >= 0 (the move is no worse) exp(x) >= 1, which exceeds
// every u below 1; for x < -40 exp(x) < 4.3e-18, below every u of at least
// 2^-53 (the smallest uniform of a stream). Anything else, a NaN and a u
// from a user's rand out of (0, 1) included, takes the call.
inline bool exp_exceeds(double x, double u)
{
    constexpr double certain_underflow = -40.0;
    constexpr double smallest_uniform = 0x1p-53;
    if (x >= 0.0 && u < 1.0) return true;
    if (x < certain_underflow && u >= smallest_uniform) return false;
    return std::exp(x) > u;
}

}  // namespace drivefit
