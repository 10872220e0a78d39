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
    using states = std::array<mt19937_state, count>;

    // Stream t seeded with t + 1.
    team_streams();

    // The stream of the calling thread of a loop's team (thread 0 outside any).
    mt19937_state& of_calling_thread();

    mt19937_state& of_thread(int t) { return lines_[static_cast<std::size_t>(t)].stream; }
    const mt19937_state& of_thread(int t) const { return lines_[static_cast<std::size_t>(t)].stream; }

    // All the streams at once, stream t at t.
    states all() const;
    void set_all(const states& streams);

private:
    // Each stream on cache lines of its own: every draw writes a stream's
    // index, which would otherwise share a line with the next thread's first
    // words, and the threads would take the line from each other.
    struct alignas(64) own_lines {
        mt19937_state stream;
    };
    std::array<own_lines, count> lines_;
};

}  // namespace drivefit
