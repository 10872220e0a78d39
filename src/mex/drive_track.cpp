// drive_track: [settings, costs, info] = drive_track(kind, Px, Fx, Py, Fy, Name, Value, ...)
#include <string>
#include <vector>

#include "core/dyn_array.hpp"
#include <drivefit/host_error.hpp>
#include "mex/arguments.hpp"
#include "mex/optimize_arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "track/frame_tracker.hpp"

using namespace drivefit;
using namespace drivefit::gateway;

namespace {

constexpr error_site header_site{1, 1, "drive_track_api", nullptr};

// The tracker's options beyond drive_optimize's, in the order the help gives them.
constexpr const char* track_option_names[] = {"max_step", "fallback", "fallback_factor"};

// The lambda takes the tracker's three options straight into t, and the search options come back
// from parse_options. The two meet only in t.search, so the assignment at the end leaves what the
// lambda stored untouched.
track::track_options parse_track_options(const call_context& ctx, optimize_kind kind,
                                         const mxArray* const* args)
{
    track::track_options t;
    auto more = [&](const std::string& name, const mxArray* v) {
        if (name == "max_step") {
            t.max_step = option_scalar(ctx, "max_step", v, "a positive number (Inf: no limit)");
        } else if (name == "fallback_factor") {
            t.fallback_factor = option_scalar(ctx, "fallback_factor", v, "a finite number of at least 1");
        } else if (name == "fallback") {
            const bool scalar = (mxIsLogical(v) || (mxIsDouble(v) && !mxIsComplex(v) && !mxIsSparse(v))) &&
                                mxGetNumberOfElements(v) == 1;
            // The -1.0 marks a value that is not a scalar of an accepted class, so one test
            // refuses it together with numbers other than 0 and 1, NaN included.
            const double value = scalar ? (mxIsLogical(v) ? (mxGetLogicals(v)[0] ? 1.0 : 0.0) : mxGetPr(v)[0]) : -1.0;
            if (!(value == 0.0 || value == 1.0))
                raise_error(ctx, invalid_option, {msg_text("fallback"), msg_text("true or false")});
            t.fallback = value == 1.0;
        } else {
            return false;
        }
        return true;
    };
    t.search = parse_options(ctx, kind, args, 5, track_option_names, more).opts;
    return t;
}

// The sizes every argument must agree on: Fx's.
void check_agreement(const call_context& ctx, const char* name, const mxArray* a, bool agrees,
                     const frame_extents& targets)
{
    if (agrees) return;
    const std::string expected = std::string(name[0] == 'P' ? "stacks of " : "targets of ") +
                                 std::to_string(targets.beads) + " beads" +
                                 (name[0] == 'F' ? " and " + std::to_string(targets.frames) + " frames, as Fx"
                                                 : ", as Fx (one stack for all frames, or one a frame)");
    raise_error(ctx, error_id::type_mismatch,
                {msg_text(name), msg_text(expected.c_str()), msg_text(mxGetClassName(a))});
}

// The flags of each frame are added as 0 or 1, so the totals count frames. frame_time is a 1xT row
// in frame order, and with no frames it is 1x0 and the totals are 0.
mxArray* info_struct(const std::vector<track::frame_result>& frames, double seconds)
{
    const char* fields[] = {"fallbacks", "fallbacks_kept", "searches", "hits", "evaluations", "time", "frame_time"};
    mxArray* s = mxCreateStructMatrix(1, 1, 7, fields);
    double fallbacks = 0, kept = 0, searches = 0, hits = 0, evaluations = 0;
    mxArray* frame_time = mxCreateDoubleMatrix(1, static_cast<mwSize>(frames.size()), mxREAL);
    for (std::size_t t = 0; t < frames.size(); ++t) {
        fallbacks += frames[t].fallback;
        kept += frames[t].fallback_kept;
        searches += frames[t].searched;
        hits += frames[t].within_tolerance;
        evaluations += static_cast<double>(frames[t].evaluations);
        mxGetPr(frame_time)[t] = frames[t].seconds;
    }
    mxSetField(s, 0, "fallbacks", mxCreateDoubleScalar(fallbacks));
    mxSetField(s, 0, "fallbacks_kept", mxCreateDoubleScalar(kept));
    mxSetField(s, 0, "searches", mxCreateDoubleScalar(searches));
    mxSetField(s, 0, "hits", mxCreateDoubleScalar(hits));
    mxSetField(s, 0, "evaluations", mxCreateDoubleScalar(evaluations));
    mxSetField(s, 0, "time", mxCreateDoubleScalar(seconds));
    mxSetField(s, 0, "frame_time", frame_time);
    return s;
}

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    // Taken before the headers and checks, so the reported time covers argument handling as well
    // as the tracking.
    const auto began = track::frame_tracker::clock_type::now();
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    const optimize_kind kind = parse_kind(ctx, args[0]);
    frame_extents px{}, fx{}, py{}, fy{};
    bool px_per_frame = false, py_per_frame = false;
    const double* px_data = frame_stacks_argument(ctx, {"Px"}, args[1], px, px_per_frame);
    const double* fx_data = frame_targets_argument(ctx, {"Fx"}, args[2], fx);
    const double* py_data = frame_stacks_argument(ctx, {"Py"}, args[3], py, py_per_frame);
    const double* fy_data = frame_targets_argument(ctx, {"Fy"}, args[4], fy);
    // Every size is measured against Fx. The frame count of a stack matters only if it has one
    // stack a frame; a shared stack reports 1 frame and would otherwise be refused for longer
    // sequences.
    check_agreement(ctx, "Px", args[1], px.beads == fx.beads && (!px_per_frame || px.frames == fx.frames), fx);
    check_agreement(ctx, "Py", args[3], py.beads == fx.beads && (!py_per_frame || py.frames == fx.frames), fx);
    check_agreement(ctx, "Fy", args[4], fy.beads == fx.beads && fy.frames == fx.frames, fx);
    const track::track_options opts = parse_track_options(ctx, kind, args);

    track::frame_tracker tracker(ctx, kind, opts);
    const std::int32_t beads = fx.beads;
    // One stack is beads x 16 x 16, or 256 doubles a bead, and frames are the last dimension, so
    // each frame's stack is contiguous. With 5 beads, frame 2 starts at element 2560. Widening
    // before multiplying avoids 32-bit overflow from 8388608 beads on.
    const std::size_t stack_size = static_cast<std::size_t>(beads) * 256;
    const std::int32_t stack_extents[3] = {beads, 16, 16};
    // Both headers are pointed at frame t before the tracker is told, and a shared stack is simply
    // viewed again at offset 0, so use_stacks gets a matching pair.
    auto view_stacks = [&](std::size_t t) {
        dyn_array_view(ctx, headers.px, px_data + (px_per_frame ? t * stack_size : 0), stack_extents);
        dyn_array_view(ctx, headers.py, py_data + (py_per_frame ? t * stack_size : 0), stack_extents);
        tracker.use_stacks(ctx, headers.px, headers.py, beads);
    };
    const std::size_t frames = static_cast<std::size_t>(fx.frames);
    std::vector<track::frame_result> results;
    results.reserve(frames);
    for (std::size_t t = 0; t < frames; ++t) {
        // With both stacks shared this runs for the first frame only. If either changes with the
        // frame it must run before each step, or the step would work with the previous frame's
        // stack.
        if (t == 0 || px_per_frame || py_per_frame) view_stacks(t);
        // Targets hold one column a frame: with 5 beads, frame 3 starts at element 15.
        const std::size_t at = t * static_cast<std::size_t>(beads);
        results.push_back(tracker.step(ctx, fx_data + at, fy_data + at));
    }

    // Column t holds the setting of frame t, so element 3 of frame 2 lands at index 8 * 2 + 3 =
    // 19. Without frames the results are 8x0 and 1x0.
    mxArray* settings = mxCreateDoubleMatrix(8, frames, mxREAL);
    mxArray* costs = mxCreateDoubleMatrix(1, frames, mxREAL);
    for (std::size_t t = 0; t < frames; ++t) {
        for (std::size_t e = 0; e < 8; ++e) mxGetPr(settings)[8 * t + e] = results[t].setting[e];
        mxGetPr(costs)[t] = results[t].cost;
    }
    slots[0] = settings;
    slots[1] = costs;
    const double seconds =
        std::chrono::duration<double>(track::frame_tracker::clock_type::now() - began).count();
    slots[2] = info_struct(results, seconds);
    headers.release();
}

}  // namespace

// The 5 and 3 match the positional arguments and the result slots that argument_layer uses, so
// they must change together with it.
DRIVEFIT_PLAIN_PLUGIN(drive_track, newer, 5, 3, argument_layer, nullptr, nullptr, nullptr,
                      gateway::max_arguments - 1);
