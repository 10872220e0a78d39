// The constants of the phase searches besides their schedules
// (anneal_schedule.hpp), in one place.
#pragma once

namespace drivefit {

// The phase lattice: 16 steps make one turn.
struct phase_lattice {
    double steps_per_turn = 16.0;
    double step_angle = 0.39269908169872414;  // the double nearest to pi / 8
};

inline constexpr phase_lattice phase_lattice_constants{};

// angle_search_multi: four short runs at a fixed amplitude from random starts.
struct phase_multistart_constants {
    int starts = 4;
    double amplitude = 10.0;
};

inline constexpr phase_multistart_constants phase_multistart{};

}  // namespace drivefit
