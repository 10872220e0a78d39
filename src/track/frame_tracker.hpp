// The tracker on the numerical code: one sequence of frames, each started
// from the previous frame's setting. Its options and frame results are
// public (<drivefit/tracker.hpp>); drive_track, drivefit::tracker and the
// Python package run it.
//
// A frame's warm result stays within max_step of the previous setting in
// every channel: for the continuous kinds a damped Newton descent inside
// that box (intersected with the kind's own box and A d <= b), for the
// lattice kinds one- and two-channel lattice moves to settings inside it.
// When the warm result misses the tolerance and costs more than
// fallback_factor times the previous frame's, a full drive_optimize search
// runs, its first start the warm result; the better of the two is kept (a
// result beyond the box is first moved into it), of equal costs the one
// nearer the previous setting.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <drivefit/tracker.hpp>

#include "core/force_model.hpp"
#include "core/packed_model.hpp"
#include "host/host.hpp"
#include "host/uniform_source.hpp"

namespace drivefit::track {

using optimize::optimize_kind;
using optimize::setting8;

// Raises "drivefit:invalidOption" naming the first option out of range:
// max_step, fallback_factor, then drive_optimize's (its start a setting of
// the kind).
void check_track_options(const call_context& ctx, optimize_kind kind, const track_options& opts);

class frame_tracker {
public:
    using clock_type = std::chrono::steady_clock;

    // Checks the options. Their A and b must outlive the tracker.
    frame_tracker(const call_context& ctx, optimize_kind kind, const track_options& opts);
    ~frame_tracker();
    frame_tracker(frame_tracker&&) noexcept;

    // The stacks of the frames to come (beads x 16 x 16, at least `beads`
    // of them), viewed until the next call: packed once, so that every
    // frame on them only takes new targets.
    void use_stacks(const call_context& ctx, const force_stack* px, const force_stack* py,
                    std::int32_t beads);

    // The next frame: `beads` targets each in fx and fy. The full searches
    // draw from `uniforms`. An error leaves the tracker at its last frame.
    frame_result step(const call_context& ctx, const double* fx, const double* fy,
                      const uniform_source& uniforms = uniform_source());

    std::int64_t frames() const { return frames_; }
    const frame_result& last() const { return last_; }

private:
    struct warm_result {
        setting8 setting;
        double cost;
        std::int64_t evaluations;
    };

    // The warm result from `begin`, within the step box around `from`. The
    // lattice kinds first move `begin` (lattice_moves.hpp) where `moves`.
    warm_result warm(const call_context& ctx, const force_model& model, const setting8& from,
                     const setting8& begin, double idle_cost, double stop_cost,
                     clock_type::time_point deadline, bool moves = true);
    // The continuous descent from `begin` within the step box around `from`.
    // Its setting wrapped, its cost not taken.
    warm_result descend_within_step(const call_context& ctx, const setting8& from,
                                                 const setting8& begin, clock_type::time_point deadline);
    // Of the tracked warm result, the optima of `pool` moved on and
    // descents from random settings (8 uniforms each), the best within the
    // step; the others, one of each cost, become the pool.
    warm_result best_of_pool(const call_context& ctx, const force_model& model, const setting8& from,
                             const warm_result& tracked, double idle_cost, double stop_cost,
                             clock_type::time_point deadline, const uniform_source& uniforms,
                             std::vector<setting8>& pool);
    int pool_limit() const { return discrete_ ? settings.lattice_pool_size : settings.pool_size; }
    double cost_of(const call_context& ctx, const force_model& model, const setting8& s) const;
    bool within_step(const setting8& from, const setting8& s) const;
    // s moved into the step box around from.
    setting8 into_step(const setting8& from, const setting8& s) const;
    // As far from `from` towards s as the step box allows.
    setting8 towards_within_step(const setting8& from, const setting8& s) const;
    double distance(const setting8& a, const setting8& b) const;
    // The member of s's family (a common shift of every amplitude, a
    // common turn of every phase: the same forces) nearest to `from`.
    setting8 nearest_of_family(const setting8& from, const setting8& s) const;

    optimize_kind kind_;
    track_options opts_;
    bool discrete_, phases_;
    double step_;  // max_step, in whole steps for the lattice kinds
    // The half width of the box the warm moves keep to: step_, but for a
    // descent from a random setting.
    double box_;
    // Optima of earlier frames other than the one tracked, lowest first:
    // each moves on with the frames, and one that becomes the lowest is
    // taken (a frame that misses the tolerance looks at them).
    std::vector<setting8> pool_;

    // The model of the frames: the caller's stacks, targets viewed through
    // headers of the tracker's own, and one packing.
    const force_stack* px_ = nullptr;
    const force_stack* py_ = nullptr;
    std::int32_t beads_ = 0;
    std::int32_t target_extent_[2] = {0, 0};
    dyn_array fx_{}, fy_{};
    std::unique_ptr<packed_model> packed_;
    bool fresh_stacks_ = false;
    // The residual forms of the frame and the constraints of a warm step.
    struct workspace;
    std::unique_ptr<workspace> work_;

    bool has_previous_ = false;
    setting8 previous_{};
    double previous_cost_ = 0.0;
    std::int64_t frames_ = 0;
    frame_result last_{};
};

}  // namespace drivefit::track
