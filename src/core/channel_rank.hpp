// The one entry of a random permutation that a move needs, without the sort.
#pragma once

#include <cmath>

namespace drivefit {

// The position (0-based) at which randperm(w) holds 8: the number of the
// other seven draws that its stable sort keeps before w[7], which are those
// no greater than it, or all seven when w[7] is NaN (NaN sorts last, after
// every other NaN too).
inline int rank_of_last(const double* w)
{
    if (std::isnan(w[7])) return 7;
    int rank = 0;
    for (int i = 0; i < 7; ++i) rank += w[i] <= w[7] ? 1 : 0;
    return rank;
}

}  // namespace drivefit
