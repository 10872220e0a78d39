// Force models of examples/drive_field_model.m's physics for the benchmarks:
// eight electrodes on a ring, beads pulled up the gradient of the field
// strength, each force a quadratic form of the drive vector. The beads sit
// where the caller puts them, and the targets are the forces of a drive.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/force_model.hpp"
#include "test_support.hpp"

namespace drivefit::bench {

struct field_bead {
    double x, y;  // metres
};

// The beads of drive_field_model(N): a small ring off the centre.
inline std::vector<field_bead> example_beads(int n)
{
    std::vector<field_bead> beads;
    for (int k = 0; k < n; ++k) {
        const double t = 2.0 * std::numbers::pi * k / std::max(n, 1) + 0.3;
        beads.push_back({30e-6 * std::cos(t) + 5e-6, 22e-6 * std::sin(t) - 4e-6});
    }
    return beads;
}

// n beads at random places inside the chamber's disc (radius 45 um).
inline std::vector<field_bead> random_beads(int n, std::mt19937& gen)
{
    std::uniform_real_distribution<double> r(-45e-6, 45e-6);
    std::vector<field_bead> beads;
    while (static_cast<int>(beads.size()) < n) {
        const double x = r(gen), y = r(gen);
        if (x * x + y * y < 45e-6 * 45e-6) beads.push_back({x, y});
    }
    return beads;
}

namespace detail {

// G(e, f) = grad p_e . grad p_f at r, p_e the electrodes' smooth shares.
inline std::array<double, 64> field_products(double rx, double ry)
{
    constexpr double width = 60e-6;
    double w[8], dwx[8], dwy[8], W = 0.0, sx = 0.0, sy = 0.0;
    for (int e = 0; e < 8; ++e) {
        const double a = 2.0 * std::numbers::pi * e / 8.0;
        const double dx = rx - 100e-6 * std::cos(a), dy = ry - 100e-6 * std::sin(a);
        w[e] = std::exp(-(dx * dx + dy * dy) / (2.0 * width * width));
        dwx[e] = -w[e] * dx / (width * width);
        dwy[e] = -w[e] * dy / (width * width);
        W += w[e];
        sx += dwx[e];
        sy += dwy[e];
    }
    double gx[8], gy[8];
    for (int e = 0; e < 8; ++e) {
        gx[e] = dwx[e] / W - w[e] * sx / (W * W);
        gy[e] = dwy[e] / W - w[e] * sy / (W * W);
    }
    std::array<double, 64> G{};
    for (int e = 0; e < 8; ++e)
        for (int f = 0; f < 8; ++f) G[static_cast<std::size_t>(e * 8 + f)] = gx[e] * gx[f] + gy[e] * gy[f];
    return G;
}

}  // namespace detail

// The stacks of the beads; targets zero until set_targets.
inline void fill_field_model(testing::model_fixture& m, const std::vector<field_bead>& beads)
{
    constexpr double alpha = 1e-27, h = 1e-8;
    for (int k = 1; k <= static_cast<int>(beads.size()); ++k)
        for (int axis = 0; axis < 2; ++axis) {
            const double sx = axis == 0 ? h : 0.0, sy = axis == 1 ? h : 0.0;
            const auto plus = detail::field_products(beads[k - 1].x + sx, beads[k - 1].y + sy);
            const auto minus = detail::field_products(beads[k - 1].x - sx, beads[k - 1].y - sy);
            auto& stack = axis == 0 ? m.px : m.py;
            for (int e = 0; e < 8; ++e)
                for (int f = 0; f < 8; ++f) {
                    const double dG = (plus[e * 8 + f] - minus[e * 8 + f]) / (2.0 * h);
                    const double dGt = (plus[f * 8 + e] - minus[f * 8 + e]) / (2.0 * h);
                    const double v = alpha * (dG + dGt) / 2.0;
                    stack.at(k, e + 1, f + 1) = v;
                    stack.at(k, e + 9, f + 9) = v;
                }
        }
}

// Fx, Fy: the forces of drive u (Fy net of the weight).
inline void set_targets(testing::model_fixture& m, const drive_vector& u)
{
    const std::int32_t n = m.fx.extents[0];
    for (std::int32_t k = 1; k <= n; ++k) {
        m.fx.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.px.header, k, u);
        m.fy.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.py.header, k, u) - y_force_offset;
    }
}

}  // namespace drivefit::bench
