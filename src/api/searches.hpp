// drivefit for C++ programs: the searches of the plug-ins on plain vectors,
// run through the standalone host.
//
// Uniforms come from the standalone host's global stream (MT19937,
// init_genrand(5489) until changed): standalone::seed_stream(s) before a
// search makes it reproducible, exactly as rand("state") does for the
// plug-ins. Every failure is a drivefit::host_error carrying the identifier
// the plug-in would raise (e.g. "drivefit:indexOutOfBounds"); nothing is
// left half-done, and the next call works.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/host_error.hpp"
#include "host/standalone_host.hpp"
#include "optimize/drive_optimize.hpp"

namespace drivefit {

// The force model of `beads` beads, laid out as the interpreter holds it:
// px and py are beads x 16 x 16 column-major (entry (k, i, j), 1-based, at
// (k-1) + beads*((i-1) + 16*(j-1))), fx and fy hold one target per bead.
struct bead_model {
    std::int32_t beads = 0;
    std::vector<double> px, fx, py, fy;

    explicit bead_model(std::int32_t n = 0)
        : beads(n), px(static_cast<std::size_t>(n) * 256), fx(static_cast<std::size_t>(n)),
          py(static_cast<std::size_t>(n) * 256), fy(static_cast<std::size_t>(n))
    {
    }
    double& px_at(std::int32_t k, int i, int j) { return px[index(k, i, j)]; }
    double& py_at(std::int32_t k, int i, int j) { return py[index(k, i, j)]; }

private:
    std::size_t index(std::int32_t k, int i, int j) const
    {
        return static_cast<std::size_t>(k - 1) +
               static_cast<std::size_t>(beads) * static_cast<std::size_t>((i - 1) + 16 * (j - 1));
    }
};

// Eight values, one per channel: levels, amplitudes or phases.
using channel_values = std::array<double, 8>;

struct search_result {
    channel_values values;  // amplitudes -10 ... 10, or phases in steps
    double cost;
};

// [amplitudes, cost] = level_search(x0, Px, Fx, Py, Fy): start levels 0 ... 20.
search_result level_search(const bead_model& model, const channel_values& start_levels);

// [phases, cost] = angle_search(ampl, phases0, Px, Fx, Py, Fy).
search_result angle_search(const bead_model& model, double ampl,
                           const channel_values& start_phases);

// amplitudes = level_search_multi(P_x, Fx_, P_y, Fy_): the best of four
// amplitude anneals from random starts.
channel_values level_search_multi(const bead_model& model);

// phases = angle_search_multi(P_x, Fx_, P_y, Fy_): the best of four short
// phase anneals at amplitude 10 from random starts.
channel_values angle_search_multi(const bead_model& model);

// The 57 linear inequalities A d <= b on the seven differences
// d(j) = a(j + 1) - a(j) of the amplitudes; A is 57 x 7, column-major.
struct difference_constraints {
    std::array<double, 57 * 7> A{};
    std::array<double, 57> b{};
};

// amplitudes = level_search_polish(P_x, Fx_, P_y, Fy_, A, b): four anneals
// on parallel threads, the best refined in continuous amplitudes. Its starts
// draw from per-thread MT19937 streams (thread t from the stream of seed
// t + 1), seeded at its first call in the process and continued from call
// to call; standalone::seed_stream does not touch them. Run one call at a
// time, like the other searches.
channel_values level_search_polish(const bead_model& model,
                                   const difference_constraints& constraints);

// [setting, cost, info] = drive_optimize(kind, Px, Fx, Py, Fy, options...):
// the best setting of the kind (levels, amplitudes, phases, angles). Its
// starts draw from the global stream, as the plug-in's draw from Octave's;
// options.A and options.b, when given, are read during the call only.
optimize::optimize_result drive_optimize(const bead_model& model, optimize::optimize_kind kind,
                                         const optimize::optimize_options& options = {});

}  // namespace drivefit
