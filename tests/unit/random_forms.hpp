// Models of random symmetric forms with targets that a known setting
// meets: the fixtures of the drive_optimize tests.
#pragma once

#include <cmath>
#include <random>

#include "core/force_model.hpp"
#include "host/standalone_host.hpp"
#include "optimize/drive_optimize.hpp"
#include "test_support.hpp"

namespace drivefit::testing {

using optimize::optimize_kind;
using optimize::optimize_options;
using optimize::optimize_result;
using optimize::setting8;

// Random symmetric forms, entries uniform in +-1e-17 (a residual of a few
// units at drives of a few units); twin: bead 2 is bead 1.
struct random_model {
    model_fixture m;

    random_model(int beads, unsigned seed, bool twin = false) : m(beads)
    {
        std::mt19937 gen(seed);
        for (auto* p : {&m.px, &m.py})
            for (int k = 1; k <= beads; ++k)
                for (int c = 1; c <= 16; ++c)
                    for (int r = 1; r <= c; ++r) {
                        const double v = (twin && k == 2) ? p->at(1, r, c) : (gen() / 4294967296.0 - 0.5) * 2e-17;
                        p->at(k, r, c) = v;
                        p->at(k, c, r) = v;
                    }
    }

    // The example's physics instead: beads on a ring inside eight
    // electrodes, each force the gradient of the field strength, so that
    // every form is [G 0; 0 G] (a common turn of the phases changes none).
    void use_field_physics()
    {
        const int beads = m.fx.extents[0];
        const double width = 60e-6, h = 1e-8, alpha = 1e-27, pi = std::acos(-1.0);
        auto products = [&](double x, double y, double G[8][8]) {
            double w[8], dw[8][2], total = 0.0, sum[2] = {0.0, 0.0};
            for (int e = 0; e < 8; ++e) {
                const double dx = x - 100e-6 * std::cos(2 * pi * e / 8), dy = y - 100e-6 * std::sin(2 * pi * e / 8);
                w[e] = std::exp(-(dx * dx + dy * dy) / (2 * width * width));
                dw[e][0] = -w[e] * dx / (width * width);
                dw[e][1] = -w[e] * dy / (width * width);
                total += w[e];
                sum[0] += dw[e][0];
                sum[1] += dw[e][1];
            }
            double g[8][2];
            for (int e = 0; e < 8; ++e)
                for (int a = 0; a < 2; ++a) g[e][a] = dw[e][a] / total - w[e] * sum[a] / (total * total);
            for (int e = 0; e < 8; ++e)
                for (int f = 0; f < 8; ++f) G[e][f] = g[e][0] * g[f][0] + g[e][1] * g[f][1];
        };
        for (int k = 1; k <= beads; ++k) {
            const double t = 2 * pi * (k - 1) / beads + 0.3;
            const double x = 30e-6 * std::cos(t) + 5e-6, y = 22e-6 * std::sin(t) - 4e-6;
            for (int axis = 0; axis < 2; ++axis) {
                double plus[8][8], minus[8][8];
                products(x + (axis == 0 ? h : 0.0), y + (axis == 1 ? h : 0.0), plus);
                products(x - (axis == 0 ? h : 0.0), y - (axis == 1 ? h : 0.0), minus);
                array_view& p = axis == 0 ? m.px : m.py;
                for (int r = 1; r <= 16; ++r)
                    for (int c = 1; c <= 16; ++c) p.at(k, r, c) = 0.0;
                for (int e = 0; e < 8; ++e)
                    for (int f = 0; f < 8; ++f) {
                        const double v = alpha * ((plus[e][f] - minus[e][f]) + (plus[f][e] - minus[f][e])) / (4 * h);
                        p.at(k, e + 1, f + 1) = v;
                        p.at(k, e + 9, f + 9) = v;
                    }
            }
        }
    }

    // Every slice v v' for one random v per bead and stack.
    void use_rank_one(unsigned seed)
    {
        std::mt19937 gen(seed);
        for (auto* p : {&m.px, &m.py})
            for (int k = 1; k <= m.fx.extents[0]; ++k) {
                double v[16];
                for (double& x : v) x = (gen() / 4294967296.0 - 0.5) * 6e-9;
                for (int r = 1; r <= 16; ++r)
                    for (int c = 1; c <= 16; ++c) p->at(k, r, c) = v[r - 1] * v[c - 1];
            }
    }

    // Targets that the setting meets exactly.
    void aim_at(optimize_kind kind, const setting8& s, double amplitude = 10.0)
    {
        const drive_vector u = drive_of(kind, s, amplitude);
        for (int k = 1; k <= m.fx.extents[0]; ++k) {
            m.fx.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.px.header, k, u);
            m.fy.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.py.header, k, u) - y_force_offset;
        }
    }

    double cost(optimize_kind kind, const setting8& s, double amplitude = 10.0) const
    {
        standalone::call_scope scope;
        return force_cost(scope.context(), drive_of(kind, s, amplitude), m.model(), y_force_offset, {});
    }
};

inline optimize_result solve(const random_model& rm, optimize_kind kind, optimize_options opts, std::uint32_t seed)
{
    standalone::seed_stream(seed);
    standalone::call_scope scope;
    return drive_optimize(scope.context(), rm.m.model(), kind, opts);
}


// Targets that the drive vector u meets exactly.
inline void aim_at_drive(random_model& rm, const drive_vector& u)
{
    for (int k = 1; k <= rm.m.fx.extents[0]; ++k) {
        rm.m.fx.values[static_cast<std::size_t>(k - 1)] = bead_force(&rm.m.px.header, k, u);
        rm.m.fy.values[static_cast<std::size_t>(k - 1)] = bead_force(&rm.m.py.header, k, u) - y_force_offset;
    }
}

}  // namespace drivefit::testing
