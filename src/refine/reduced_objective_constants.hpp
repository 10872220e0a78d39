// Every constant of the reduced objective, in one place.
#pragma once

#include <bit>
#include <cstdint>

namespace drivefit {

struct reduced_objective_constants {
    // Subtracted from every reduced y-force (the polish annealer uses it too).
    double polish_y_force_offset = 9.017992056151775e-13;
    // Multiplies each squared force error.
    double objective_scale = 1e24;
};

inline constexpr reduced_objective_constants reduced_constants{};
static_assert(std::bit_cast<std::uint64_t>(reduced_constants.polish_y_force_offset) ==
              0x3D6FBAAF64DC04CCu);
static_assert(std::bit_cast<std::uint64_t>(reduced_constants.objective_scale) == 0x44EA784379D99DB4u);

}  // namespace drivefit
