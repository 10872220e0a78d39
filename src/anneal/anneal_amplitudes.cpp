#include "anneal/anneal_amplitudes.hpp"

#include <cmath>

#include "anneal/anneal_loop.hpp"
#include "core/level_lookup.hpp"
#include "core/packed_model.hpp"

namespace drivefit {

namespace {

// Builds the drive vector of eight level indices: amplitudes, then zeros.
void drive_of_levels(const call_context& ctx, const double* levels, const integer_site& isite,
                     const bounds_site& bsite, drive_vector& u)
{
    if (all_level_indices(levels)) {
        for (int e = 0; e < channel_count; ++e) u[e] = levels[e] - 10.0;
    } else {
        for (int e = 0; e < channel_count; ++e) u[e] = level_amplitude_of(ctx, levels[e], isite, bsite);
    }
    for (int e = channel_count; e < drive_length; ++e) u[e] = 0.0;
}

// The draws of a search that takes its uniforms from a stream: eight for the
// permutation and one for the direction in the variant's order, then one
// for the step; one for an acceptance test. The ten of a move come one after
// the other from the stream: one draw of ten, dealt out.
struct stream_draws {
    const amplitude_anneal_variant& v;

    move_draws move(const call_context& ctx) const
    {
        double r[10];
        v.uniforms.draw(ctx, r, 10);
        move_draws d{};
        const bool permutation_first = v.order == draw_order::permutation_first;
        const double* w = permutation_first ? r : r + 1;
        for (int e = 0; e < 8; ++e) d.w[e] = w[e];
        d.direction = permutation_first ? r[8] : r[0];
        d.step = r[9];
        return d;
    }
    double acceptance(const call_context& ctx) const
    {
        double u;
        v.uniforms.draw(ctx, &u, 1);
        return u;
    }
};

// The packed model whose cost the variant's routine is, where that cost
// takes upper drives directly; else null.
const packed_model* direct_cost(const amplitude_anneal_variant& v, const force_model& model)
{
    if (v.cost != force_cost || !model.packed || !model.packed->takes_upper_drives_directly())
        return nullptr;
    return model.packed;
}

// The level ring: eight level indices on the ring of level_count levels,
// costed through the variant's routine and sites. Level indices give upper
// drives (amplitudes -10 ... 10, then zeros), which a packed model may cost
// directly: the same cost, without the checks that cannot fail.
struct level_ring {
    const amplitude_anneal_variant& v;
    const force_model& model;
    const packed_model* direct = direct_cost(v, model);

    double ring_size() const { return level_count; }
    double start_cost(const call_context& ctx, const double* levels) const
    {
        const amplitude_anneal_sites& at = *v.sites;
        return cost_at(ctx, levels, at.start_integer, at.start_level, at.start_cost,
                       at.start_cost_frame);
    }
    double candidate_cost(const call_context& ctx, const double* levels) const
    {
        const amplitude_anneal_sites& at = *v.sites;
        return cost_at(ctx, levels, at.candidate_integer, at.candidate_level, at.candidate_cost,
                       at.candidate_cost_frame);
    }

private:
    double cost_at(const call_context& ctx, const double* levels, const integer_site& isite,
                   const bounds_site& bsite, const cost_sites& sites, const call_site* frame) const
    {
        drive_vector u;
        if (direct && all_level_indices(levels)) {
            for (int e = 0; e < channel_count; ++e) u[e] = levels[e] - 10.0;
            for (int e = channel_count; e < drive_length; ++e) u[e] = 0.0;
            if (!frame) return direct->upper_drive_cost(ctx, u, v.y_offset);
            return direct->upper_drive_cost(nested(ctx, *frame), u, v.y_offset);
        }
        drive_of_levels(ctx, levels, isite, bsite, u);
        if (!frame) return v.cost(ctx, u, model, v.y_offset, sites);
        const call_context inner = nested(ctx, *frame);
        return v.cost(inner, u, model, v.y_offset, sites);
    }
};

}  // namespace

void run_amplitude_anneal(const call_context& ctx, const amplitude_anneal_variant& v,
                          const double* start_levels, const force_model& model,
                          double* amplitudes_out, double* cost_out)
{
    const amplitude_anneal_sites& at = *v.sites;
    double levels[channel_count];
    for (int e = 0; e < channel_count; ++e) levels[e] = start_levels[e];
    *cost_out = run_anneal(ctx, amplitude_anneal_schedule, level_ring{v, model}, stream_draws{v},
                           levels);
    for (int e = 0; e < channel_count; ++e)
        amplitudes_out[e] = level_amplitude(ctx, levels[e], at.output_integer, at.output_level);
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
