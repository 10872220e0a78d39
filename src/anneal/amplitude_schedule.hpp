// Every constant of the amplitude annealers, in one place.
#pragma once

#include <cstdint>

namespace drivefit {

struct amplitude_schedule {
    double initial_temperature = 100.0;
    double cooling = 0.8;                 // T := T * cooling at each level end
    double final_temperature = 1e-8;      // stop at a level end once T < this
    std::int32_t passes_per_level = 60;   // a level ends when the pass counter reaches this
    std::int32_t accepts_per_level = 50;  // ... or the acceptance counter does
    double rejection_limit = 25.0;        // stop at a level end once this many rejections
    double improvement = 1e-6;            // a drop in cost above this is a real improvement
    double levels = 21.0;                 // moves wrap around the ring of levels
};

inline constexpr amplitude_schedule amplitude_constants{};

}  // namespace drivefit
