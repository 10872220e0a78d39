#include "anneal/anneal_amplitudes_multistart.hpp"

#include <cmath>

#include "anneal/best_start.hpp"
#include "core/blas_force_cost.hpp"
#include "core/packed_model.hpp"

namespace drivefit {

namespace {

constexpr const char* fn = "anneal_amplitudes_multistart";
constexpr const char* path = "src/anneal/anneal_amplitudes_multistart.cpp";
constexpr call_site run_call{10, fn, path};

// The runs report the sites of level_search's run, and their costs are
// evaluated one call deeper: the start cost at line 140, a candidate's at 173.
constexpr call_site start_cost_call{140, "anneal_amplitudes", "src/anneal/anneal_amplitudes.cpp"};
constexpr call_site candidate_cost_call{173, "anneal_amplitudes",
                                        "src/anneal/anneal_amplitudes.cpp"};

const amplitude_anneal_sites& run_sites()
{
    static const amplitude_anneal_sites sites = [] {
        amplitude_anneal_sites s = amplitude_anneal_default_sites;
        s.start_cost_frame = &start_cost_call;
        s.candidate_cost_frame = &candidate_cost_call;
        return s;
    }();
    return sites;
}

}  // namespace

void run_amplitude_multistart(const call_context& ctx, cost_routine cost,
                              const force_model& model, double* amplitudes_out)
{
    constexpr amplitude_multistart_settings k = amplitude_multistart_constants;
    const amplitude_anneal_variant variant{draw_order::direction_first, uniform_source{}, cost,
                                           y_force_offset, &run_sites()};
    const call_context run_ctx = nested(ctx, run_call);

    double costs[k.starts];
    double amplitudes[k.starts][channel_count];
    for (int s = 0; s < k.starts; ++s) {
        double u[channel_count];
        host_uniforms(ctx, u, channel_count);
        double x0[channel_count];
        for (int e = 0; e < channel_count; ++e) x0[e] = std::floor(k.levels * u[e]);
        run_amplitude_anneal(run_ctx, variant, x0, model, amplitudes[s], &costs[s]);
        if (interrupt_requested()) break_check(ctx);
    }

    const int best = best_start(costs, k.starts);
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
