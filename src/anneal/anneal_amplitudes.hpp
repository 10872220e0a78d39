// Simulated annealing of the eight channel amplitudes over the 21 levels.
#pragma once

#include "core/force_model.hpp"
#include "host/host.hpp"
#include "host/uniform_source.hpp"

namespace drivefit {

// level_search: anneals from the caller's level indices (0 ... 20) and leaves
// the final amplitudes (-10 ... 10) in amplitudes_out and their cost in
// cost_out.
void anneal_amplitudes(const call_context& ctx, const double* amplitudes, const force_stack* px,
                       const target_vector* fx, const force_stack* py, const target_vector* fy,
                       double* amplitudes_out, double* cost_out);

// --- The variants of the multistart searches are parameters of one run. ---

// Which uniforms a move draws first.
enum class draw_order {
    permutation_first,  // 8 for the permutation, then direction, then step
    direction_first,    // direction, then 8 for the permutation, then step
};

using cost_routine = double (*)(const call_context& ctx, const drive_vector& u,
                                const force_model& model, double y_offset,
                                const cost_sites& sites);

// The sites a run reports; all in the function "anneal_amplitudes".
struct amplitude_anneal_sites {
    integer_site start_integer;
    bounds_site start_level;
    cost_sites start_cost;
    integer_site candidate_integer;
    bounds_site candidate_level;
    cost_sites candidate_cost;
    integer_site output_integer;
    bounds_site output_level;
    // Frames added to the context of the start and candidate costs, or null.
    const call_site* start_cost_frame;
    const call_site* candidate_cost_frame;
};

struct amplitude_anneal_variant {
    draw_order order;
    uniform_source uniforms;
    cost_routine cost;
    double y_offset;
    const amplitude_anneal_sites* sites;
};

// The sites of level_search's run; variants copy and adjust them.
extern const amplitude_anneal_sites amplitude_anneal_default_sites;

void run_amplitude_anneal(const call_context& ctx, const amplitude_anneal_variant& variant,
                          const double* start_levels, const force_model& model,
                          double* amplitudes_out, double* cost_out);

}  // namespace drivefit
