// Every constant of the simplex search, in one place.
#pragma once

#include <bit>
#include <cstdint>

namespace drivefit {

struct simplex_settings {
    double reflection = 1.0;    // reflected point (1 + r) xbar - r worst
    double expansion = 2.0;     // expanded point (1 + r e) xbar - r e worst
    double contraction = 0.5;   // outside (1 + c r) xbar - c r worst, inside (1 - c) xbar + c worst
    double shrink = 0.5;        // every vertex but the best moves this far towards it
    double start_scale = 1.05;  // a non-zero start coordinate is multiplied by this
    double zero_start_step = 2.5e-4;  // a zero start coordinate becomes this
    double function_tolerance = 1e-6;
    double vertex_tolerance = 1e-4;
    std::int32_t max_evaluations = 800;  // tested at the top of an iteration only
    std::int32_t max_iterations = 1400;  // 200 per variable
};

inline constexpr simplex_settings simplex_constants{};
static_assert(std::bit_cast<std::uint64_t>(simplex_constants.zero_start_step) == 0x3F30624DD2F1A9FCu);

}  // namespace drivefit
