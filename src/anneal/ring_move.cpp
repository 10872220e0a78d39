#include "anneal/ring_move.hpp"

#include <cmath>

#include "core/channel_rank.hpp"
#include "core/force_model.hpp"

namespace drivefit {

namespace {

// x - floor(x / ring) * ring, the wrap onto the ring.
double wrapped(double x, double ring) { return x - std::floor(x / ring) * ring; }

// Entries on which the wrap of (+-0 + x) gives x again, bit for bit: x in
// [0, ring) and not -0. x / ring is then below 1, its floor +0.
bool wraps_to_itself(double x, double ring)
{
    return x >= 0.0 && x < ring && !std::signbit(x);
}

}  // namespace

void make_ring_move(const move_draws& d, double ring, const double* current, double* candidate)
{
    const int moving = rank_of_last(d.w);
    const double s = std::floor(d.direction * 2.0) * 2.0 - 1.0;
    const double step = std::floor(d.step * ring) + 1.0;
    // 0 * s * step is a zero only when s and step are finite (draws of a
    // user's rand may be anything); else NaN reaches every entry.
    const bool others_kept = std::isfinite(s) && std::isfinite(step);
    for (int e = 0; e < channel_count; ++e) {
        const double x = current[e];
        candidate[e] = others_kept && wraps_to_itself(x, ring) ? x : wrapped(0.0 * s * step + x, ring);
    }
    candidate[moving] = wrapped(1.0 * s * step + current[moving], ring);
}

}  // namespace drivefit
