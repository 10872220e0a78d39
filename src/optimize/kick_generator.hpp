// The kicks' own small generator (splitmix64): the same sequence everywhere,
// and the caller's stream is not touched beyond the starts' uniforms.
#pragma once

#include <cstdint>

namespace drivefit::optimize {

struct kick_generator {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // in [0, 1)
};

}  // namespace drivefit::optimize
