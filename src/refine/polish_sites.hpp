// Where level_search_polish reports its errors: positions in the
// interface's units (core/interface_units.hpp), one table for the search,
// not lines of our sources.
#pragma once

#include "anneal/anneal_amplitudes_sites.hpp"
#include "core/interface_units.hpp"
#include "host/host.hpp"
#include "refine/difference_reduction.hpp"

namespace drivefit::polish_positions {

constexpr const char* driver = "anneal_amplitudes_multistart_refinement";
constexpr const char* driver_unit = units::anneal_amplitudes_multistart_refinement;

// The starts' anneals are called from line 16, and report level_search's
// sites except for their output lookup, which is at line 199.
inline constexpr call_site run_call{16, driver, driver_unit};

constexpr amplitude_anneal_sites with_output_line(amplitude_anneal_sites s, int line)
{
    s.output_integer.line = line;
    s.output_level.line = line;
    return s;
}
inline constexpr amplitude_anneal_sites anneal_sites =
    with_output_line(amplitude_anneal_default_sites, 199);

// Reducing bead k: against the force stack, then the reduced stack.
constexpr bounds_site driver_bead_at(const char* array, int line, int column)
{
    return {1, -1, line, column, array, driver, driver_unit};
}
inline constexpr reduce_sites px_reduction{driver_bead_at("P_x", 26, 34), driver_bead_at("Px_", 26, 12)};
inline constexpr reduce_sites py_reduction{driver_bead_at("P_y", 27, 34), driver_bead_at("Py_", 27, 12)};
// Where growing the reduced model runs out of memory.
inline constexpr error_site reduced_storage{1, 1, "reduce_stack", driver_unit};

// The objective's reads of the stored model.
constexpr bounds_site stored_bead_at(const char* array, int line, int column)
{
    return {1, -1, line, column, array, "obj_diff2_persistent", units::obj_diff2_persistent};
}
inline constexpr bounds_site px_saved = stored_bead_at("Px_saved", 23, 51);
inline constexpr bounds_site fx_saved = stored_bead_at("Fx_saved", 23, 61);
inline constexpr bounds_site py_saved = stored_bead_at("Py_saved", 24, 37);
inline constexpr bounds_site fy_saved = stored_bead_at("Fy_saved", 24, 51);

// The constrained search: its change of variables reads the transformed
// values t, and an infeasible start is refused through the host's "error".
inline constexpr bounds_site transformed{1, difference_count, 1, 1, "t", "xtransform",
                                         units::fminsearchcon};
inline constexpr error_site infeasible_start{1, 1, "fminsearchcon", units::fminsearchcon};

}  // namespace drivefit::polish_positions
