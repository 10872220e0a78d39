// The starts of a multistart search on a team of threads. Each thread takes
// the next start as soon as it is free, so a thread the system runs late
// holds up no one. The starts form rounds; as each round completes, in round
// order, the caller says whether to stop there. Starts of later rounds are
// then not begun, and those already running are not kept: which starts count
// depends on the rounds alone, never on the team.
#pragma once

#include <cstdint>
#include <functional>

#include "host/host.hpp"

namespace drivefit::optimize {

// Runs start s on the thread whose context is given.
using start_body = std::function<void(const call_context& thread_ctx, std::int32_t s)>;
// After the round that ends with start `last`: true to stop.
using round_check = std::function<bool(std::int32_t last)>;

// Returns how many starts count: `count`, or the end of the round that
// stopped. The first solo_rounds rounds run on the calling thread alone.
std::int32_t run_starts(const call_context& ctx, int threads, std::int32_t count,
                        std::int32_t round_size, const start_body& run, const round_check& stop,
                        std::int32_t solo_rounds = 0);

}  // namespace drivefit::optimize
