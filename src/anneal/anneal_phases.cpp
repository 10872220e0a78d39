#include "anneal/anneal_phases.hpp"

#include <cmath>

#include "anneal/anneal_loop.hpp"
#include "anneal/rand_by_name.hpp"
#include "core/packed_model.hpp"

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
        return cost_at(root, phases, start_cost_sites);
    }
    double candidate_cost(const call_context& root, const double* phases) const
    {
        return cost_at(root, phases, candidate_cost_sites);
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
    constexpr phase_lattice k = phase_lattice_constants;
    for (int e = 0; e < channel_count; ++e) {
        const double theta = phases[e] * k.step_angle;
        u[e] = ampl * std::cos(theta);
        u[channel_count + e] = ampl * std::sin(theta);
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
