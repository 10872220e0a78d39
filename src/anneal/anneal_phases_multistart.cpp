/*
 * Runs the phase annealer from several random starts in turn and writes the output only after the
 * last run, copying the phases of the cheapest one.
 */
#include "anneal/anneal_phases_multistart.hpp"

#include <cmath>

#include "anneal/anneal_phases.hpp"
#include "anneal/anneal_phases_sites.hpp"
#include "anneal/best_start.hpp"
#include "anneal/phase_lattice.hpp"
#include "anneal/rand_by_name.hpp"
#include "core/packed_model.hpp"

namespace drivefit {

void anneal_phases_multistart(const call_context& root, const force_stack* px,
                              const target_vector* fx, const force_stack* py,
                              const target_vector* fy, double* phases_out)
{
    constexpr phase_multistart_constants k = phase_multistart;
    constexpr double steps = phase_lattice_constants.steps_per_turn;
    // Packed once for the cost evaluations of all four runs.
    const packed_model packed(force_model{px, fx, py, fy});
    // The cost evaluations reach this model through a reference held for the whole run, so packed
    // has to outlive the loop.
    const force_model& model = packed.model();

    double final_phases[k.starts][channel_count];
    double costs[k.starts];
    for (int s = 0; s < k.starts; ++s) {
        {
            // On the run-time stack for the whole of the start: its draw and its run.
            const call_site_frame in_start(root, phase_positions::multistart_start);
            double uniforms[channel_count];
            draw_by_name(root, rand_column(channel_count), uniforms);
            double start[channel_count];
            // A uniform of 0.99 becomes floor(15.84) = 15; whole phases from 0 to 15 let phasor_of
            // answer from its table instead of computing cos and sin.
            for (int e = 0; e < channel_count; ++e) start[e] = std::floor(uniforms[e] * steps);
            run_phase_anneal(root, phase_short_schedule, k.amplitude, start, model,
                             final_phases[s], &costs[s]);
        }
        // The braces above have already ended the start's frame, so this check runs outside it.
        if (interrupt_requested()) break_check(root);
    }

    const double* best = final_phases[best_start(costs, k.starts)];
    for (int e = 0; e < channel_count; ++e) phases_out[e] = best[e];
}

}  // namespace drivefit
