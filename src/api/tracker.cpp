// drivefit::tracker on the standalone host: the stacks copied once, each
// frame a call of its own on the tracker's stream.
#include <drivefit/tracker.hpp>

#include <algorithm>
#include <optional>

#include "api/model_headers.hpp"
#include "api/user_sentences.hpp"
#include "host/standalone_host.hpp"
#include "track/frame_tracker.hpp"

namespace drivefit {

// Lives on the heap behind its tracker, so its address never changes. That matters because
// options_ points into A_ and b_ and the headers into px_ and py_, and the engine is given both.
class tracker_state {
public:
    tracker_state(const model_view& model, optimize::optimize_kind kind, const track::track_options& options,
                  const mt19937_state& stream)
        : stream_(stream), options_(options)
    {
        // The constraints the tracker reads on every frame are its own.
        const std::size_t rows = options.search.constraint_rows > 0
                                     ? static_cast<std::size_t>(options.search.constraint_rows)
                                     : 0;
        // A holds seven values per row, so 57 rows copy 399 values into A_ and 57 into b_. With no
        // rows, or with either pointer null, the options stay as the caller gave them.
        if (rows > 0 && options.search.A && options.search.b) {
            A_.assign(options.search.A, options.search.A + 7 * rows);
            b_.assign(options.search.b, options.search.b + rows);
            options_.search.A = A_.data();
            options_.search.b = b_.data();
        }
        beads_ = static_cast<std::int32_t>(model.fx().length);
        take_stacks(model);
        standalone::call_scope scope(stream_);
        const int k = static_cast<int>(kind);
        // An enum class can hold any value of its underlying type, so a cast integer outside the
        // kinds is refused before the engine is built.
        if (k < 0 || k > static_cast<int>(optimize::optimize_kind::angles))
            raise_error(scope.context(), "drivefit:unknownKind", {msg_text(std::to_string(k))});
        engine_.emplace(scope.context(), kind, options_);
        engine_->use_stacks(scope.context(), headers_->px(), headers_->py(), beads_);
    }

    track::frame_result step(const double* fx, std::size_t nx, const double* fy, std::size_t ny)
    {
        standalone::call_scope scope(stream_, standalone::stream_use::whole_call);
        const call_context& ctx = scope.context();
        const std::size_t beads = static_cast<std::size_t>(beads_);
        // When both lengths are wrong, only Fx is named. With 10 beads, nx = 10 and ny = 9, the
        // error names Fy and reports 9.
        if (nx != beads || ny != beads)
            raise_error(ctx, error_id::type_mismatch,
                        {msg_text(nx != beads ? "Fx" : "Fy"),
                         msg_text(("one target per bead, " + std::to_string(beads)).c_str()),
                         msg_text(std::to_string(nx != beads ? nx : ny).c_str())});
        return engine_->step(ctx, fx, fy);
    }

    track::frame_result step(const model_view& frame)
    {
        api::require_full_y_stack(frame);
        // A wrong target count goes to the other overload, which raises the mismatch. Leaving
        // before take_stacks keeps the previous frame's stacks in use.
        if (frame.fx().length != beads_ || frame.fy().length != beads_)
            return step(frame.fx().data, static_cast<std::size_t>(frame.fx().length), frame.fy().data,
                        static_cast<std::size_t>(frame.fy().length));
        take_stacks(frame);
        {
            // take_stacks may have reallocated px_ and py_ and has replaced headers_, so the
            // engine must get the new headers before its next step. The block ends this scope
            // before step opens its own on the same stream.
            standalone::call_scope scope(stream_);
            engine_->use_stacks(scope.context(), headers_->px(), headers_->py(), beads_);
        }
        return step(frame.fx().data, static_cast<std::size_t>(beads_), frame.fy().data,
                    static_cast<std::size_t>(beads_));
    }

    const track::frame_result& last() const { return engine_->last(); }
    std::int64_t frames() const { return engine_->frames(); }
    const mt19937_state& stream() const { return stream_; }
    const model_view& view() const { return view_; }

private:
    // The model's stacks, copied, with headers over the copies.
    void take_stacks(const model_view& model)
    {
        const auto copy = [](const stack_view& s, std::vector<double>& to) {
            // Four beads of 16 rows make 4 * 16 * 16 = 1024 values. The returned view points into
            // the member vector, so the next copy can invalidate it.
            const std::size_t n = static_cast<std::size_t>(s.beads) * static_cast<std::size_t>(s.rows) * 16;
            to.assign(s.data, s.data + n);
            return stack_view{to.data(), s.beads, s.rows};
        };
        const stack_view px = copy(model.px(), px_);
        const stack_view py = copy(model.py(), py_);
        view_ = model_view(px, {nullptr, 0}, py, {nullptr, 0});
        headers_ = std::make_unique<api::model_headers>(view_);
    }

    mt19937_state stream_;
    track::track_options options_;
    std::vector<double> A_, b_, px_, py_;
    std::int32_t beads_ = 0;
    model_view view_{{}, {}, {}, {}};
    std::unique_ptr<api::model_headers> headers_;
    // Declared last and so destroyed first, while the headers and arrays it was given still exist.
    std::optional<track::frame_tracker> engine_;
};

tracker::tracker(const model_view& model, optimize::optimize_kind kind, const track::track_options& options,
                 const mt19937_state& stream)
{
    // The stack check runs inside the body so that its error, too, opens with the user's sentence.
    state_ = api::explained({"drive_track", model}, [&] {
        api::require_full_y_stack(model);
        return std::make_unique<tracker_state>(model, kind, options, stream);
    });
}

tracker::~tracker() = default;
tracker::tracker(tracker&&) noexcept = default;
tracker& tracker::operator=(tracker&&) noexcept = default;

track::frame_result tracker::step(const std::vector<double>& fx, const std::vector<double>& fy)
{
    // The kept view has fx of length 0, so missing_bead finds no array shorter than fx and adds no
    // sentence here. The frame overload passes the caller's own targets.
    return api::explained({"drive_track", state_->view()},
                          [&] { return state_->step(fx.data(), fx.size(), fy.data(), fy.size()); });
}

track::frame_result tracker::step(const model_view& frame)
{
    return api::explained({"drive_track", frame}, [&] { return state_->step(frame); });
}

const track::frame_result& tracker::last() const { return state_->last(); }
std::int64_t tracker::frames() const { return state_->frames(); }
const mt19937_state& tracker::stream() const { return state_->stream(); }

}  // namespace drivefit
