// The random permutation of 1..8 that picks the channel a move shifts.
#pragma once

#include <array>
#include <cstdint>

namespace drivefit {

using permutation = std::array<std::int8_t, 8>;

// The stable ascending index sort of w (1-based indices), NaN last.
permutation randperm(const double* w);

// The channel (0-based) at which the permutation holds 8.
int moving_channel(const permutation& p);

}  // namespace drivefit
