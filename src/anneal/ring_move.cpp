#include "anneal/ring_move.hpp"

#include <cmath>

#include "core/force_model.hpp"
#include "core/randperm.hpp"

namespace drivefit {

void make_ring_move(const move_draws& d, double ring, const double* current, double* candidate)
{
    const permutation p = randperm(d.w);
    const double s = std::floor(d.direction * 2.0) * 2.0 - 1.0;
    const double step = std::floor(d.step * ring) + 1.0;
    for (int e = 0; e < channel_count; ++e) {
        const double b = p[e] == 8 ? 1.0 : 0.0;
        const double x = b * s * step + current[e];
        candidate[e] = x - std::floor(x / ring) * ring;
    }
}

}  // namespace drivefit
