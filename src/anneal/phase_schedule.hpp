// Every constant of the phase annealers, in one place.
#pragma once

#include <cstdint>

namespace drivefit {

// The phase lattice: 16 steps make one turn.
struct phase_lattice {
    double steps_per_turn = 16.0;
    double step_angle = 0.39269908169872414;  // the double nearest to pi / 8
};

inline constexpr phase_lattice phase_lattice_constants{};

// How a run walks down the temperatures.
enum class cooling_rule {
    // A fixed number of moves per temperature. At each level end the run
    // stops once T < final_temperature or the rejections reached the limit,
    // else it cools.
    per_level,
    // Before every move the run stops once the rejections reached the limit,
    // else it cools; after every move it stops once T < final_temperature.
    per_move,
};

struct phase_schedule {
    cooling_rule rule = cooling_rule::per_level;
    double initial_temperature = 100.0;
    double cooling = 0.8;               // T := T * cooling
    double final_temperature = 1e-8;
    std::int32_t moves_per_level = 14;  // per_level only
    double rejection_limit = 50.0;      // rejections since the last real improvement
    double improvement = 1e-6;          // a drop in cost above this is a real improvement
};

// angle_search: 14 moves at each of up to 105 temperatures.
inline constexpr phase_schedule phase_level_schedule{};

// angle_search_multi's short runs: cooled before each of at most 104 moves.
inline constexpr phase_schedule phase_short_schedule{
    .rule = cooling_rule::per_move,
    .rejection_limit = 25.0,
};

// angle_search_multi: four short runs at a fixed amplitude from random starts.
struct phase_multistart_constants {
    int starts = 4;
    double amplitude = 10.0;
};

inline constexpr phase_multistart_constants phase_multistart{};

}  // namespace drivefit
