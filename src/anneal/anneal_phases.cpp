#include "anneal/anneal_phases.hpp"

#include <cmath>

#include "anneal/phase_table.hpp"
#include "anneal/rand_by_name.hpp"
#include "core/packed_model.hpp"
#include "anneal/ring_move.hpp"

namespace drivefit {

namespace {

constexpr const char* fn = "anneal_phases";
constexpr const char* path = "src/anneal/anneal_phases.cpp";

constexpr bounds_site array_at(const char* name, int line, int column)
{
    return {1, -1, line, column, name, fn, path};
}

constexpr cost_sites start_cost_sites{array_at("Px", 136, 42), array_at("Fx", 136, 56),
                                      array_at("Py", 137, 34), array_at("Fy", 137, 52)};
constexpr cost_sites candidate_cost_sites{array_at("Px", 169, 46), array_at("Fx", 169, 60),
                                          array_at("Py", 170, 38), array_at("Fy", 170, 56)};

// Where the draws are made, as the run-time stack shows them.
constexpr call_site move_draw_site{162, fn, path};
constexpr call_site randperm_site{15, "randperm", "src/core/randperm.cpp"};
constexpr call_site acceptance_draw_site{186, fn, path};

// rand(1, 8) for the permutation, then rand() for the direction and rand()
// for the step.
move_draws draw_move(const call_context& root)
{
    const call_site_frame at_move(root, move_draw_site);
    move_draws d{};
    {
        const call_site_frame in_randperm(root, randperm_site);
        draw_by_name(root, rand_row(8), d.w);
    }
    draw_by_name(root, rand_one, &d.direction);
    draw_by_name(root, rand_one, &d.step);
    return d;
}

double acceptance_uniform(const call_context& root)
{
    const call_site_frame at_test(root, acceptance_draw_site);
    double v;
    draw_by_name(root, rand_one, &v);
    return v;
}

// Where a run stands in its schedule.
struct schedule_position {
    double temperature;
    std::int32_t level_moves;  // moves made at this temperature (per_level)
    double rejections;         // since the last real improvement
};

// Steps the schedule on to the next move; false when the run ends here.
bool begin_move(const phase_schedule& s, schedule_position& at)
{
    if (s.rule == cooling_rule::per_level) {
        ++at.level_moves;
        if (at.level_moves == s.moves_per_level + 1) {
            if (at.temperature < s.final_temperature || at.rejections >= s.rejection_limit)
                return false;
            at.temperature = at.temperature * s.cooling;
            at.level_moves = 1;
        }
        return true;
    }
    if (at.rejections >= s.rejection_limit) return false;
    at.temperature = at.temperature * s.cooling;
    return true;
}

// False when the run ends after the move just made.
bool continues_after_move(const phase_schedule& s, const schedule_position& at)
{
    return s.rule != cooling_rule::per_move || !(at.temperature < s.final_temperature);
}

}  // namespace

void drive_of_phases(double ampl, const double* phases, drive_vector& u)
{
    for (int e = 0; e < channel_count; ++e) {
        const unit_phasor z = phasor_of(phases[e]);
        u[e] = ampl * z.cos;
        u[channel_count + e] = ampl * z.sin;
    }
}

void run_phase_anneal(const call_context& root, const phase_schedule& schedule, double ampl,
                      const double* phases, const force_model& model, double* phases_out,
                      double* cost_out)
{
    // The current state lives in the caller's buffers from the start.
    for (int e = 0; e < channel_count; ++e) phases_out[e] = phases[e];
    drive_vector u;
    drive_of_phases(ampl, phases, u);
    *cost_out = force_cost(root, u, model, y_force_offset, start_cost_sites);

    schedule_position at{schedule.initial_temperature, 0, 0.0};
    double candidate[8];
    for (;;) {
        if (!begin_move(schedule, at)) break;

        make_ring_move(draw_move(root), phase_lattice_constants.steps_per_turn, phases_out,
                       candidate);
        drive_of_phases(ampl, candidate, u);
        const double c = force_cost(root, u, model, y_force_offset, candidate_cost_sites);

        // Metropolis: a real improvement is taken outright, anything else with
        // probability exp(delta / T). NaN fails both tests.
        const double delta = *cost_out - c;
        bool accept = false;
        if (delta > schedule.improvement) {
            accept = true;
            at.rejections = 0.0;
        } else {
            const double v = acceptance_uniform(root);
            accept = std::exp(delta / at.temperature) > v;
            if (!accept) at.rejections = at.rejections + 1.0;
        }
        if (accept) {
            for (int e = 0; e < channel_count; ++e) phases_out[e] = candidate[e];
            *cost_out = c;
        }
        if (interrupt_requested()) break_check(root);

        if (!continues_after_move(schedule, at)) break;
    }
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
