// level_search_multi: four amplitude anneals from random starts, the best kept.
#pragma once

#include "anneal/anneal_amplitudes.hpp"
#include "core/force_model.hpp"
#include "host/host.hpp"

namespace drivefit {

// The constants of the multistart; the runs use amplitude_anneal_schedule.
struct amplitude_multistart_settings {
    int starts = 4;
    double levels = level_count;  // a start's level indices are floor(levels * U)
};

inline constexpr amplitude_multistart_settings amplitude_multistart_constants{};

// Draws four starts of eight level indices from the host's stream, anneals
// each (the moves draw their direction before their permutation, the
// y-force goes through blas_force_cost) and leaves the amplitudes (-10 ... 10)
// of the run with the least final cost in amplitudes_out. NaN costs are never
// chosen unless all are; of equal costs the lower start stays. p_y's second
// extent may be 0 ... 16; anything but 16 raises at the first bead.
void anneal_amplitudes_multistart(const call_context& ctx, const force_stack* p_x,
                                  const target_vector* fx_, const force_stack* p_y,
                                  const target_vector* fy_, double* amplitudes_out);

// The same search with the cost routine as a parameter: tests run it with
// force_cost to show that the BLAS products change no bit.
void run_amplitude_multistart(const call_context& ctx, cost_routine cost,
                              const force_model& model, double* amplitudes_out);

}  // namespace drivefit
