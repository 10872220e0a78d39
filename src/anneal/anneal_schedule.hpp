// How an annealing run walks down its temperatures, and every constant of
// the annealers' schedules, one table per search.
#pragma once

#include <cstdint>
#include <limits>

namespace drivefit {

enum class cooling_rule {
    // A level of moves per temperature. A level ends when its move counter
    // passes moves_per_level or its acceptance counter reaches
    // accepts_per_level; the run then stops once T < final_temperature or
    // the rejections reached the limit, else it cools and starts a level.
    per_level,
    // Before every move the run stops once the rejections reached the limit,
    // else it cools; after every move it stops once T < final_temperature.
    per_move,
};

struct anneal_schedule {
    cooling_rule rule = cooling_rule::per_level;
    double initial_temperature = 100.0;
    double cooling = 0.8;  // T := T * cooling
    double final_temperature = 1e-8;
    std::int32_t moves_per_level = 14;  // per_level only
    std::int32_t accepts_per_level = std::numeric_limits<std::int32_t>::max();  // per_level only
    double rejection_limit = 50.0;  // rejections since the last real improvement
    double improvement = 1e-6;      // a drop in cost above this is a real improvement
};

// The amplitude searches: 59 moves at a temperature, or fewer once 49 of
// them were taken (the counters restart at 1 after the first level).
inline constexpr anneal_schedule amplitude_anneal_schedule{
    .moves_per_level = 59,
    .accepts_per_level = 50,
    .rejection_limit = 25.0,
};

// angle_search: 14 moves at each of up to 105 temperatures.
inline constexpr anneal_schedule phase_level_schedule{};

// angle_search_multi's short runs: cooled before each of at most 104 moves.
inline constexpr anneal_schedule phase_short_schedule{
    .rule = cooling_rule::per_move,
    .rejection_limit = 25.0,
};

}  // namespace drivefit
