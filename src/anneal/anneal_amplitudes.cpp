#include "anneal/anneal_amplitudes.hpp"

#include <cmath>

#include "anneal/amplitude_schedule.hpp"
#include "core/packed_model.hpp"
#include "anneal/ring_move.hpp"

namespace drivefit {

namespace {

constexpr const char* fn = "anneal_amplitudes";
constexpr const char* path = "src/anneal/anneal_amplitudes.cpp";

constexpr bounds_site ampls_at(int line, int column)
{
    return {1, 21, line, column, "ampls", fn, path};
}
constexpr bounds_site array_at(const char* name, int line, int column)
{
    return {1, -1, line, column, name, fn, path};
}

// Builds the drive vector of eight level indices: amplitudes, then zeros.
void drive_of_levels(const call_context& ctx, const double* levels, const integer_site& isite,
                     const bounds_site& bsite, drive_vector& u)
{
    for (int e = 0; e < channel_count; ++e) u[e] = level_amplitude(ctx, levels[e], isite, bsite);
    for (int e = channel_count; e < drive_length; ++e) u[e] = 0.0;
}

move_draws draw_move(const call_context& ctx, const amplitude_anneal_variant& v)
{
    move_draws d{};
    if (v.order == draw_order::permutation_first) {
        v.uniforms.draw(ctx, d.w, 8);
        v.uniforms.draw(ctx, &d.direction, 1);
    } else {
        v.uniforms.draw(ctx, &d.direction, 1);
        v.uniforms.draw(ctx, d.w, 8);
    }
    v.uniforms.draw(ctx, &d.step, 1);
    return d;
}

double evaluate(const call_context& ctx, const amplitude_anneal_variant& v,
                const drive_vector& u, const force_model& model, const cost_sites& sites,
                const call_site* frame)
{
    if (!frame) return v.cost(ctx, u, model, v.y_offset, sites);
    const call_context inner = nested(ctx, *frame);
    return v.cost(inner, u, model, v.y_offset, sites);
}

}  // namespace

const amplitude_anneal_sites amplitude_anneal_default_sites = {
    {136, 11, fn, path},
    ampls_at(136, 11),
    {array_at("Px", 139, 42), array_at("Fx", 139, 56), array_at("Py", 140, 34),
     array_at("Fy", 140, 52)},
    {169, 15, fn, path},
    ampls_at(169, 15),
    {array_at("Px", 172, 46), array_at("Fx", 172, 60), array_at("Py", 173, 38),
     array_at("Fy", 173, 56)},
    {200, 15, fn, path},
    ampls_at(200, 15),
    nullptr,
    nullptr,
};

void run_amplitude_anneal(const call_context& ctx, const amplitude_anneal_variant& v,
                          const double* start_levels, const force_model& model,
                          double* amplitudes_out, double* cost_out)
{
    constexpr amplitude_schedule k = amplitude_constants;
    const amplitude_anneal_sites& at = *v.sites;

    double current[8];
    for (int e = 0; e < channel_count; ++e) current[e] = start_levels[e];
    drive_vector u;
    drive_of_levels(ctx, current, at.start_integer, at.start_level, u);
    *cost_out = evaluate(ctx, v, u, model, at.start_cost, at.start_cost_frame);

    double temperature = k.initial_temperature;
    std::int32_t passes = 0;
    std::int32_t accepts = 0;
    double rejections = 0.0;
    double candidate[8];
    drive_vector cu;

    for (;;) {
        // The level ends by passes or acceptances; only then may the run stop.
        ++passes;
        if (passes >= k.passes_per_level || accepts >= k.accepts_per_level) {
            if (temperature < k.final_temperature || rejections >= k.rejection_limit) break;
            temperature = temperature * k.cooling;
            passes = 1;
            accepts = 1;
        }

        make_ring_move(draw_move(ctx, v), k.levels, current, candidate);
        drive_of_levels(ctx, candidate, at.candidate_integer, at.candidate_level, cu);
        const double c = evaluate(ctx, v, cu, model, at.candidate_cost, at.candidate_cost_frame);

        // Metropolis: a real improvement is taken outright, anything else with
        // probability exp(delta / T). NaN fails both tests.
        const double delta = *cost_out - c;
        bool accept = false;
        if (delta > k.improvement) {
            accept = true;
            rejections = 0.0;
        } else {
            double ua;
            v.uniforms.draw(ctx, &ua, 1);
            accept = std::exp(delta / temperature) > ua;
            if (!accept) rejections = rejections + 1.0;
        }
        if (accept) {
            ++accepts;
            for (int e = 0; e < channel_count; ++e) current[e] = candidate[e];
            *cost_out = c;
        }
        if (interrupt_requested()) break_check(ctx);
    }

    for (int e = 0; e < channel_count; ++e)
        amplitudes_out[e] = level_amplitude(ctx, current[e], at.output_integer, at.output_level);
}

void anneal_amplitudes(const call_context& ctx, const double* amplitudes, const force_stack* px,
                       const target_vector* fx, const force_stack* py, const target_vector* fy,
                       double* amplitudes_out, double* cost_out)
{
    const amplitude_anneal_variant variant{draw_order::permutation_first, uniform_source{},
                                           force_cost, y_force_offset,
                                           &amplitude_anneal_default_sites};
    // Packed once for the thousands of cost evaluations of the run.
    const packed_model packed(force_model{px, fx, py, fy});
    run_amplitude_anneal(ctx, variant, amplitudes, packed.model(), amplitudes_out, cost_out);
}

}  // namespace drivefit
