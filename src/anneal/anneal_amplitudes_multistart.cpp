/*
 * Anneals random starts one after another, each into its own row of local arrays, and writes the
 * output only after the last run, from the row with the least cost.
 */
#include "anneal/anneal_amplitudes_multistart.hpp"

#include <cmath>

#include "anneal/best_start.hpp"
#include "core/blas_force_cost.hpp"
#include "core/packed_model.hpp"

namespace drivefit {

void run_amplitude_multistart(const call_context& ctx, cost_routine cost,
                              const force_model& model, double* amplitudes_out)
{
    constexpr amplitude_multistart_settings k = amplitude_multistart_constants;
    const amplitude_anneal_variant variant{draw_order::direction_first, uniform_source{}, cost,
                                           y_force_offset, &multistart_anneal_sites};
    // Only the runs get the nested context, so errors inside them carry this extra call; the draws
    // of the starts and the break check use ctx.
    const call_context run_ctx = nested(ctx, multistart_run_call);

    double costs[k.starts];
    double amplitudes[k.starts][channel_count];
    for (int s = 0; s < k.starts; ++s) {
        double u[channel_count];
        host_uniforms(ctx, u, channel_count);
        double x0[channel_count];
        // The floor gives whole indices: with 21 levels, a uniform of 0.5 becomes floor(10.5) =
        // 10.
        for (int e = 0; e < channel_count; ++e) x0[e] = std::floor(k.levels * u[e]);
        run_amplitude_anneal(run_ctx, variant, x0, model, amplitudes[s], &costs[s]);
        if (interrupt_requested()) break_check(ctx);
    }

    const int best = best_start(costs, k.starts);
    // With all costs NaN best is 0, so a valid row is copied even then.
    for (int e = 0; e < channel_count; ++e) amplitudes_out[e] = amplitudes[best][e];
}

void anneal_amplitudes_multistart(const call_context& ctx, const force_stack* p_x,
                                  const target_vector* fx_, const force_stack* p_y,
                                  const target_vector* fy_, double* amplitudes_out)
{
    // Packed once for the four runs; a y-stack of another shape is not
    // packed and meets its errors in the BLAS product.
    const packed_model packed(force_model{p_x, fx_, p_y, fy_});
    run_amplitude_multistart(ctx, blas_force_cost, packed.model(), amplitudes_out);
}

}  // namespace drivefit
