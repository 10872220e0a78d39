// Where the amplitude searches (level_search, level_search_multi) report
// their errors: positions in the interface's units (core/interface_units.hpp),
// one table for the searches, not lines of our sources.
#pragma once

#include "core/force_model.hpp"
#include "core/interface_units.hpp"
#include "host/host.hpp"

namespace drivefit {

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

namespace amplitude_positions {

constexpr const char* fn = "anneal_amplitudes";
constexpr const char* unit = units::anneal_amplitudes;

constexpr integer_site integer_at(int line, int column) { return {line, column, fn, unit}; }
constexpr bounds_site level_at(int line, int column)
{
    return {1, level_count, line, column, "ampls", fn, unit};
}
constexpr bounds_site array_at(const char* name, int line, int column)
{
    return {1, -1, line, column, name, fn, unit};
}
// The four arrays of a cost: Px and Fx on one line, Py and Fy on the next.
constexpr cost_sites cost_at(int x_line, int px_column, int fx_column, int y_line, int py_column,
                             int fy_column)
{
    return {array_at("Px", x_line, px_column), array_at("Fx", x_line, fx_column),
            array_at("Py", y_line, py_column), array_at("Fy", y_line, fy_column)};
}

// Its cost evaluations, as the multistart's runs report them one call deeper.
inline constexpr call_site start_cost_call{140, fn, unit};
inline constexpr call_site candidate_cost_call{173, fn, unit};

}  // namespace amplitude_positions

// level_search's run; the other searches' runs are this table adjusted.
inline constexpr amplitude_anneal_sites amplitude_anneal_default_sites = {
    amplitude_positions::integer_at(136, 11),
    amplitude_positions::level_at(136, 11),
    amplitude_positions::cost_at(139, 42, 56, 140, 34, 52),
    amplitude_positions::integer_at(169, 15),
    amplitude_positions::level_at(169, 15),
    amplitude_positions::cost_at(172, 46, 60, 173, 38, 56),
    amplitude_positions::integer_at(200, 15),
    amplitude_positions::level_at(200, 15),
    nullptr,
    nullptr,
};

// level_search_multi: its runs are called from line 10 of its unit, and
// their costs are evaluated one call deeper.
inline constexpr call_site multistart_run_call{10, "anneal_amplitudes_multistart",
                                               units::anneal_amplitudes_multistart};

constexpr amplitude_anneal_sites with_cost_frames(amplitude_anneal_sites s)
{
    s.start_cost_frame = &amplitude_positions::start_cost_call;
    s.candidate_cost_frame = &amplitude_positions::candidate_cost_call;
    return s;
}
inline constexpr amplitude_anneal_sites multistart_anneal_sites =
    with_cost_frames(amplitude_anneal_default_sites);

}  // namespace drivefit
