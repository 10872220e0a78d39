// The choice of the best of several starts, ignoring NaN costs.
#pragma once

#include <cmath>

namespace drivefit {

// The index (0-based) of the least of count costs. NaN costs are never
// chosen unless all are NaN, which gives start 0; of equal least costs the
// lower index stays.
inline int best_start(const double* costs, int count)
{
    int best = 0;
    while (best < count && std::isnan(costs[best])) ++best;
    if (best == count) return 0;
    for (int s = best + 1; s < count; ++s)
        if (costs[best] > costs[s]) best = s;
    return best;
}

}  // namespace drivefit
