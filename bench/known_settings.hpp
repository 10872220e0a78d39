// A setting of each kind drawn at random, whose forces make reachable
// targets for the drive_optimize benchmarks.
#pragma once

#include <random>

#include "optimize/drive_optimize.hpp"

namespace drivefit::bench {

inline optimize::setting8 known_setting(optimize::optimize_kind kind, std::mt19937& gen)
{
    using optimize::optimize_kind;
    std::uniform_int_distribution<int> level(-10, 10), step(0, 15);
    std::uniform_real_distribution<double> amp(-10, 10), phase(0, 16);
    optimize::setting8 s{};
    for (auto& v : s)
        switch (kind) {
        case optimize_kind::levels: v = level(gen); break;
        case optimize_kind::amplitudes: v = amp(gen); break;
        case optimize_kind::phases: v = step(gen); break;
        case optimize_kind::angles: v = phase(gen); break;
        case optimize_kind::drives: break;  // complex: not one value a channel
        }
    return s;
}

}  // namespace drivefit::bench
