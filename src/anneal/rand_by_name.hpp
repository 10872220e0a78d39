// Uniforms drawn by calling the host function "rand" by name, as the angle
// searches do: whatever "rand" resolves to in the host is what runs.
#pragma once

#include <cstdint>

#include "host/host.hpp"

namespace drivefit {

// The shape of one draw: rand() for a single uniform, rand(rows, cols) for a
// block.
struct rand_request {
    bool with_arguments;
    std::int32_t rows;
    std::int32_t cols;
};

inline constexpr rand_request rand_one{false, 1, 1};
inline constexpr rand_request rand_row(std::int32_t n) { return {true, 1, n}; }
inline constexpr rand_request rand_column(std::int32_t n) { return {true, n, 1}; }

// Calls "rand" for the request with the call site of "rand" on the run-time
// stack, checks the result (a real double array of the requested size, else
// the type error under the input "rand") and copies its rows * cols values
// into out, column-major. While "rand" is the host's built-in the uniforms
// come from the stream directly, with no call, no arrays and no check of a
// result that cannot be wrong. Every by-name draw of the angle searches comes
// through here.
void draw_by_name(const call_context& ctx, const rand_request& request, double* out);

}  // namespace drivefit
