// drivefit::tracker: the best drive for every frame of a moving pattern.
// Each frame starts from the previous frame's setting (a warm descent for
// the continuous kinds, one- and two-channel lattice moves for the discrete
// ones), within max_step of it in every channel, and gets a full
// drive_optimize search only when the warm result falls behind.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <drivefit/drive_optimize.hpp>
#include <drivefit/searches.hpp>
#include <drivefit/track_settings.hpp>

namespace drivefit {

namespace track {

struct track_options {
    // The full searches (the first frame's, without a start, and every
    // fallback): starts, threads, tolerance, amplitude, y_offset, A and b
    // as drive_optimize takes them. Its start is the setting before the
    // first frame, from which that frame starts warm; its time_limit holds
    // for each frame, warm descent and fallback together.
    optimize::optimize_options search;
    // The largest change of any channel from one frame to the next (> 0):
    // for "phases" and "angles" around the circle, for the lattice kinds in
    // whole steps. It also holds from the start to the first frame.
    double max_step = settings.default_max_step;
    bool fallback = settings.default_fallback;
    double fallback_factor = settings.default_fallback_factor;  // >= 1
};

// What one frame gave.
struct frame_result {
    optimize::setting8 setting{};
    double cost = 0.0;              // of setting, by the searches' exact kernels
    double idle_cost = 0.0;         // of no drive on the frame's targets
    bool within_tolerance = false;  // cost <= tolerance x idle_cost
    bool searched = false;          // a full search ran (the first frame, or a fallback)
    bool fallback = false;          // the warm result fell behind and a fallback ran
    bool fallback_kept = false;     // and its result was kept
    std::int64_t evaluations = 0;
    double seconds = 0.0;
};

}  // namespace track

class tracker_state;

// One sequence of frames on a force model of `beads` beads. The stacks Px
// and Py of the model given are copied once; each step takes the frame's
// targets (or a whole model of the same beads, where beads move). The full
// searches draw starts x 8 uniforms each from the tracker's MT19937 stream
// (seeded as given), exactly as drive_optimize draws them: the same stream
// and frames give the same results, whatever "threads". Checked as
// drive_track checks its arguments, with the same identifiers; a step that
// fails leaves the tracker at its previous frame.
class tracker {
public:
    tracker(const model_view& model, optimize::optimize_kind kind, const track::track_options& options,
            const mt19937_state& stream = mt19937_state(5489u));
    tracker(const bead_model& model, optimize::optimize_kind kind, const track::track_options& options,
            const mt19937_state& stream = mt19937_state(5489u))
        : tracker(model.view(), kind, options, stream)
    {
    }
    ~tracker();
    tracker(tracker&&) noexcept;
    tracker& operator=(tracker&&) noexcept;

    // The next frame: targets fx and fy (one per bead) on the stacks given.
    track::frame_result step(const std::vector<double>& fx, const std::vector<double>& fy);
    // The next frame on a model of its own (the beads' stacks where they
    // now are, and their targets), viewed during the call only.
    track::frame_result step(const model_view& frame);

    // The last frame's setting and cost; frames tracked so far.
    const track::frame_result& last() const;
    std::int64_t frames() const;
    const mt19937_state& stream() const;

private:
    std::unique_ptr<tracker_state> state_;
};

}  // namespace drivefit
