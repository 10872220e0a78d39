#include "anneal/anneal_phases.hpp"

#include <cmath>

#include "anneal/anneal_loop.hpp"
#include "anneal/anneal_phases_sites.hpp"
#include "anneal/phase_table.hpp"
#include "anneal/rand_by_name.hpp"
#include "core/packed_model.hpp"

namespace drivefit {

namespace {

// rand(1, 8) for the permutation, then rand() for the direction and rand()
// for the step.
move_draws draw_move(const call_context& root)
{
    const call_site_frame at_move(root, phase_positions::move_draw);
    move_draws d{};
    {
        const call_site_frame in_randperm(root, phase_positions::randperm_draw);
        draw_by_name(root, rand_row(8), d.w);
    }
    draw_by_name(root, rand_one, &d.direction);
    draw_by_name(root, rand_one, &d.step);
    return d;
}

double acceptance_uniform(const call_context& root)
{
    const call_site_frame at_test(root, phase_positions::acceptance_draw);
    double v;
    draw_by_name(root, rand_one, &v);
    return v;
}

// The older generation's draws: "rand" by name, positions on the run-time stack.
struct by_name_draws {
    move_draws move(const call_context& root) const { return draw_move(root); }
    double acceptance(const call_context& root) const { return acceptance_uniform(root); }
};

// The phase ring: eight phases in steps of 1/16 turn at one amplitude.
struct phase_ring {
    double ampl;
    const force_model& model;

    double ring_size() const { return phase_lattice_constants.steps_per_turn; }
    double start_cost(const call_context& root, const double* phases) const
    {
        return cost_at(root, phases, phase_positions::start_cost);
    }
    double candidate_cost(const call_context& root, const double* phases) const
    {
        return cost_at(root, phases, phase_positions::candidate_cost);
    }

private:
    double cost_at(const call_context& root, const double* phases, const cost_sites& sites) const
    {
        drive_vector u;
        drive_of_phases(ampl, phases, u);
        return force_cost(root, u, model, y_force_offset, sites);
    }
};

}  // namespace

void drive_of_phases(double ampl, const double* phases, drive_vector& u)
{
    for (int e = 0; e < channel_count; ++e) {
        const unit_phasor z = phasor_of(phases[e]);
        u[e] = ampl * z.cos;
        u[channel_count + e] = ampl * z.sin;
    }
}

void run_phase_anneal(const call_context& root, const anneal_schedule& schedule, double ampl,
                      const double* phases, const force_model& model, double* phases_out,
                      double* cost_out)
{
    // The current state lives in the caller's buffer from the start.
    for (int e = 0; e < channel_count; ++e) phases_out[e] = phases[e];
    *cost_out = run_anneal(root, schedule, phase_ring{ampl, model}, by_name_draws{}, phases_out);
}

void anneal_phases(const call_context& root, double ampl, const double* phases,
                   const force_stack* px, const target_vector* fx, const force_stack* py,
                   const target_vector* fy, double* phases_out, double* cost_out)
{
    // Packed once for the cost evaluations of the run.
    const packed_model packed(force_model{px, fx, py, fy});
    run_phase_anneal(root, phase_level_schedule, ampl, phases, packed.model(), phases_out,
                     cost_out);
}

}  // namespace drivefit
