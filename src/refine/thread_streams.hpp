// The random streams of level_search_polish's team.
//
// Every thread of the starts' loop draws its uniforms from a stream of its
// own, so that no two threads ever share generator state: thread t of the
// team from stream t, seeded with t + 1. The streams continue from call to
// call; whoever runs the searches owns them (the plug-in one set for as long
// as it is loaded, a C++ caller one per polish_searcher).
#pragma once

#include <array>
#include <cstdint>

#include "host/host.hpp"
#include <drivefit/mt19937.hpp>

namespace drivefit {

struct team_streams {
    static constexpr int count = 4;  // the largest team the polish asks for
    std::array<mt19937_state, count> of_thread;

    // Stream t seeded with t + 1.
    team_streams();

    // The stream of the calling thread of a loop's team (thread 0 outside any).
    mt19937_state& of_calling_thread();
};

}  // namespace drivefit
