// Models of random symmetric forms with targets that a known setting
// meets: the fixtures of the drive_optimize tests.
#pragma once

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
