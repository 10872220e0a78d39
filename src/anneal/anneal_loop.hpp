// The annealing loop every search runs, written once. What differs between
// the searches are its parameters:
//   - the schedule (anneal_schedule.hpp): how the run cools and when it stops;
//   - the move space: the ring the eight channels move on and the cost of a
//     point (its drive vector, checks and cost routine): ring_size(),
//     start_cost(ctx, point), candidate_cost(ctx, point);
//   - the draw source: the uniforms of a move and of an acceptance test:
//     move(ctx), acceptance(ctx).
#pragma once

#include <cmath>
#include <cstdint>

#include "anneal/anneal_schedule.hpp"
#include "anneal/ring_move.hpp"
#include "core/force_model.hpp"
#include "host/host.hpp"

namespace drivefit {

// Where a run stands in its schedule.
struct schedule_position {
    double temperature;
    std::int32_t moves = 0;    // counter of the current level (per_level)
    std::int32_t accepts = 0;  // accepted moves of the current level (per_level)
    double rejections = 0.0;   // since the last real improvement
};

// Steps the schedule on to the next move; false when the run ends here.
inline bool begin_move(const anneal_schedule& s, schedule_position& at)
{
    if (s.rule == cooling_rule::per_level) {
        ++at.moves;
        if (at.moves > s.moves_per_level || at.accepts >= s.accepts_per_level) {
            if (at.temperature < s.final_temperature || at.rejections >= s.rejection_limit)
                return false;
            at.temperature = at.temperature * s.cooling;
            at.moves = 1;
            at.accepts = 1;
        }
        return true;
    }
    if (at.rejections >= s.rejection_limit) return false;
    at.temperature = at.temperature * s.cooling;
    return true;
}

// Metropolis: a real improvement is taken outright, anything else with
// probability exp(delta / T), which costs one uniform. NaN fails both tests.
template <class DrawSource>
bool metropolis_accept(const call_context& ctx, const anneal_schedule& s, schedule_position& at,
                       double delta, const DrawSource& draws)
{
    if (delta > s.improvement) {
        at.rejections = 0.0;
        return true;
    }
    const double u = draws.acceptance(ctx);
    const bool accept = std::exp(delta / at.temperature) > u;
    if (!accept) at.rejections = at.rejections + 1.0;
    return accept;
}

// False when the run ends after the move just made.
inline bool continues_after_move(const anneal_schedule& s, const schedule_position& at)
{
    return s.rule != cooling_rule::per_move || !(at.temperature < s.final_temperature);
}

// Anneals point (eight channel values, updated in place) and returns the
// cost of where the run ends.
template <class MoveSpace, class DrawSource>
double run_anneal(const call_context& ctx, const anneal_schedule& schedule, const MoveSpace& space,
                  const DrawSource& draws, double* point)
{
    double cost = space.start_cost(ctx, point);
    schedule_position at{schedule.initial_temperature};
    double candidate[channel_count];
    for (;;) {
        if (!begin_move(schedule, at)) break;

        make_ring_move(draws.move(ctx), space.ring_size(), point, candidate);
        const double c = space.candidate_cost(ctx, candidate);

        if (metropolis_accept(ctx, schedule, at, cost - c, draws)) {
            ++at.accepts;
            for (int e = 0; e < channel_count; ++e) point[e] = candidate[e];
            cost = c;
        }
        if (interrupt_requested()) break_check(ctx);

        if (!continues_after_move(schedule, at)) break;
    }
    return cost;
}

}  // namespace drivefit
