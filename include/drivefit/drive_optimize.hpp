// drive_optimize: the best drive setting of a force model, for integer or
// continuous amplitudes, for stepped or continuous phases, or for a complex
// drive (amplitude and phase) on every channel. Its kinds,
// options and result, as the C++ API (<drivefit/searches.hpp>) and the
// plug-in take and give them.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <optional>

#include <drivefit/optimize_settings.hpp>

namespace drivefit::optimize {

// Eight values, one per channel.
using setting8 = std::array<double, 8>;
// A complex drive per channel: u(e) + i u(e + 8) of the drive vector u.
using complex_setting = std::array<std::complex<double>, 8>;

enum class optimize_kind {
    levels,      // eight integer amplitudes -10 ... 10
    amplitudes,  // eight amplitudes in [-10, 10], optionally A d <= b on their differences
    phases,      // eight phase steps 0 ... 15 at one amplitude
    angles,      // eight continuous phases in [0, 16) at one amplitude
    drives,      // eight complex drives, |c(e)| <= amplitude
};

bool is_discrete(optimize_kind kind);
// "levels", "amplitudes", "phases", "angles", "drives".
const char* kind_name(optimize_kind kind);

struct optimize_options {
    int starts = settings.default_starts;        // >= 1
    double time_limit = no_time_limit;           // seconds, > 0
    int threads = 0;  // >= 1; 0: as many as the work pays for, at most half the processors
    double tolerance = settings.default_tolerance;  // >= 0: stop once cost <= this x cost of no drive
    // The phase kinds' common amplitude; for "drives", > 0, the radius of
    // every channel's disc.
    double amplitude = settings.default_amplitude;
    double y_offset = settings.default_y_offset;
    // A d <= b on the seven differences d(j) = a(j + 1) - a(j) ("amplitudes"
    // only): constraint_rows rows, A column-major (rows x 7). None when 0.
    std::int32_t constraint_rows = 0;
    const double* A = nullptr;
    const double* b = nullptr;
    // "drives" only, both or neither: its lattice, phases in steps of 1 /
    // phase_steps of a turn and amplitudes of amplitude_steps levels up to
    // "amplitude" (and no drive). None when 0.
    int phase_steps = 0;
    int amplitude_steps = 0;
    // The first start: a setting of the kind (eight finite values in its
    // box, on its lattice, keeping A d <= b; none for "drives"). It takes the place of start
    // 0's uniforms, which are drawn all the same, so the stream advances
    // as without it; the later starts run only if it misses the tolerance.
    std::optional<setting8> start;
    // "levels" and "phases" only: after the search, prove by branch and
    // bound over the whole lattice that no setting costs less (or find one
    // that does and go on from it).
    bool certify = false;
};

// The kind's lattice is searched: "levels", "phases", and "drives" with
// phase and amplitude steps.
bool searches_lattice(optimize_kind kind, const optimize_options& options);

enum class stop_reason {
    starts_done,        // every start ran
    tolerance_reached,  // a round ended at or below the tolerance
    time_limit,         // the time ran out; the best so far
    patience,           // the last starts lowered the best cost no more
};
// "starts", "tolerance", "time_limit", "patience".
const char* stop_name(stop_reason why);

struct optimize_result {
    setting8 setting{};  // levels, amplitudes, phase steps or phases (zero for "drives")
    complex_setting drive{};  // "drives": the setting (zero for the other kinds)
    double cost = 0.0;                // of setting, by the searches' exact kernels
    std::int64_t evaluations = 0;     // costs of whole settings, of every kind
    int starts_run = 0;
    int threads = 1;                  // the team the starts ran on
    double seconds = 0.0;
    stop_reason why = stop_reason::starts_done;
    // Lattices: no change of one channel, or of two together, lowers the
    // cost by more than the tolerance (tolerance x the cost of no drive):
    // a setting within the tolerance, which ends the search unswept, or one
    // whose sweep found no lower neighbour. Always false for the
    // continuous kinds.
    bool local_optimum = false;
    // With certify: no lattice setting costs less than lower_bound, and
    // certified says the search over the lattice completed (lower_bound is
    // then the cost) or the cost is within the tolerance (lower_bound 0).
    // False when the time limit stopped it. nodes counts the boxes of the
    // lattice it bounded.
    bool certified = false;
    double lower_bound = 0.0;
    std::int64_t nodes = 0;
};

}  // namespace drivefit::optimize
