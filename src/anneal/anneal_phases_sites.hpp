// Where the phase searches (angle_search, angle_search_multi) report their
// errors: positions in the interface's units (core/interface_units.hpp), one
// table for the searches, not lines of our sources. This generation keeps
// the calls on the run-time stack, so the table holds its call sites too.
#pragma once

#include "core/force_model.hpp"
#include "core/interface_units.hpp"
#include "host/host.hpp"

namespace drivefit::phase_positions {

constexpr const char* fn = "anneal_phases";
constexpr const char* unit = units::anneal_phases;

constexpr bounds_site array_at(const char* name, int line, int column)
{
    return {1, -1, line, column, name, fn, unit};
}

inline constexpr cost_sites start_cost{array_at("Px", 136, 42), array_at("Fx", 136, 56),
                                       array_at("Py", 137, 34), array_at("Fy", 137, 52)};
inline constexpr cost_sites candidate_cost{array_at("Px", 169, 46), array_at("Fx", 169, 60),
                                           array_at("Py", 170, 38), array_at("Fy", 170, 56)};

// Where the draws are made: a move's (its permutation inside randperm) and
// an acceptance test's.
inline constexpr call_site move_draw{162, fn, unit};
inline constexpr call_site randperm_draw{15, "randperm", units::host_function};
inline constexpr call_site acceptance_draw{186, fn, unit};

// angle_search_multi: each start (its draw and its run) at line 10.
inline constexpr call_site multistart_start{10, "anneal_phases_multistart",
                                            units::anneal_phases_multistart};

// Inside the host's rand, called by name.
inline constexpr error_site rand_error{79, 9, "rand", units::host_function};
inline constexpr call_site rand_call{79, "rand", units::host_function};
// What a type error names when rand returned the wrong thing.
inline constexpr input_id rand_result{"rand"};

}  // namespace drivefit::phase_positions
