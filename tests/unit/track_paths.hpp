// Sequences of frames for the tracker's tests and benchmark: the example's
// beads, and targets that a setting moving smoothly along a path meets.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include <drivefit/searches.hpp>

#include "field_model.hpp"

namespace drivefit::testing {

// The stacks of drive_field_model(beads); targets zero.
inline bead_model field_bead_model(int beads)
{
    model_fixture f(beads);
    bench::fill_field_model(f, bench::example_beads(beads));
    bead_model m(beads);
    m.px = f.px.values;
    m.py = f.py.values;
    return m;
}

inline bool continuous(optimize::optimize_kind kind)
{
    return kind == optimize::optimize_kind::amplitudes || kind == optimize::optimize_kind::angles;
}

inline bool phase_kind(optimize::optimize_kind kind)
{
    return kind == optimize::optimize_kind::phases || kind == optimize::optimize_kind::angles;
}

// Frame t of T on a smooth path of the kind: each channel swings about its
// own centre, a fraction `speed` of a period over the sequence; the lattice
// kinds take the nearest lattice value.
inline optimize::setting8 path_setting(optimize::optimize_kind kind, int t, int frames, double speed = 0.5)
{
    optimize::setting8 s{};
    for (int e = 0; e < 8; ++e) {
        const double angle = 2.0 * std::numbers::pi * (speed * t / frames + e / 8.0);
        double v = phase_kind(kind) ? 2.0 * e + 3.0 * std::sin(angle) + 8.0 * speed * t / frames
                                    : 4.0 * std::sin(angle + 0.7 * e) + 1.5 * std::cos(angle);
        if (!continuous(kind)) v = std::round(v);
        if (phase_kind(kind)) v -= 16.0 * std::floor(v / 16.0);
        s[static_cast<std::size_t>(e)] = v;
    }
    return s;
}

inline drive_entries drive_of(optimize::optimize_kind kind, const optimize::setting8& s)
{
    return setting_drive(kind, s, 10.0);
}

struct frame_targets {
    std::vector<double> fx, fy;
};

// The targets the setting meets on the model's stacks.
inline frame_targets targets_of(const bead_model& stacks, optimize::optimize_kind kind,
                                const optimize::setting8& s)
{
    bead_model m = stacks;
    std::fill(m.fx.begin(), m.fx.end(), 0.0);
    std::fill(m.fy.begin(), m.fy.end(), 0.0);
    const drive_forces f = drive_cost_and_forces(m.view(), drive_of(kind, s));
    return {f.fx, f.fy};
}

}  // namespace drivefit::testing
