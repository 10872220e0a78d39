// Force models and drive vectors for the benchmarks: random, finite, of the
// scale of the examples.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "core/force_model.hpp"
#include "test_support.hpp"

namespace drivefit::bench {

using drivefit::testing::model_fixture;

inline void fill_random(model_fixture& m, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> entry(-0.5e-13, 0.5e-13);
    m.fill([&] { return entry(gen); });
}

// The model of bench/time_plugins.m: entries from the Lehmer generator
// 16807 mod 2^31-1 (exact in doubles), in the order Px, Fx, Py, Fy.
inline void fill_lcg(model_fixture& m)
{
    double x = 12345.0;
    auto take = [&](std::vector<double>& values, double scale) {
        for (double& v : values) {
            x = std::fmod(x * 16807.0, 2147483647.0);
            v = (x / 2147483647.0 - 0.5) * scale;
        }
    };
    take(m.px.values, 1e-13);
    take(m.fx.values, 1e-12);
    take(m.py.values, 1e-13);
    take(m.fy.values, 1e-12);
}

// 64 different drive vectors, so that no two evaluations in a row repeat.
inline std::vector<drive_vector> amplitude_drives()
{
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> level(-10, 10);
    std::vector<drive_vector> drives(64);
    for (auto& u : drives) {
        u.fill(0.0);
        for (int e = 0; e < 8; ++e) u[e] = level(gen);
    }
    return drives;
}

inline std::vector<drive_vector> phase_drives()
{
    std::mt19937 gen(43);
    std::uniform_int_distribution<int> step(0, 15);
    std::vector<drive_vector> drives(64);
    for (auto& u : drives)
        for (int e = 0; e < 8; ++e) {
            const double theta = step(gen) * 0.39269908169872414;
            u[e] = 10.0 * std::cos(theta);
            u[e + 8] = 10.0 * std::sin(theta);
        }
    return drives;
}

}  // namespace drivefit::bench
