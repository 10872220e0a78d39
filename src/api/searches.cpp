// The searches for C++ programs: headers over the caller's arrays, one host
// call scope per search, the entry functions of the plug-ins.
#include <drivefit/searches.hpp>

#include <cstdint>
#include <new>
#include <string>

#include "api/model_headers.hpp"
#include "api/user_sentences.hpp"
#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_amplitudes_multistart.hpp"
#include "anneal/anneal_phases.hpp"
#include "anneal/anneal_phases_multistart.hpp"
#include "core/dyn_array.hpp"
#include "core/force_model.hpp"
#include "refine/anneal_amplitudes_multistart_refinement.hpp"
#include "optimize/drive_optimize.hpp"
#include "refine/reduced_objective_constants.hpp"
#include "host/standalone_host.hpp"

namespace drivefit {

namespace {

// Index errors here name the model's arrays as the searches do.
constexpr cost_sites model_cost_sites{{1, -1, 0, 0, "Px", "drive_cost", nullptr},
                                      {1, -1, 0, 0, "Fx", "drive_cost", nullptr},
                                      {1, -1, 0, 0, "Py", "drive_cost", nullptr},
                                      {1, -1, 0, 0, "Fy", "drive_cost", nullptr}};

// An enumerator beyond the five kinds (a cast integer) is the plug-in's
// unknown kind.
void require_known_kind(const call_context& ctx, optimize::optimize_kind kind)
{
    // The cast takes the enumerator's number, so a kind made from -1 or from a number past drives
    // is caught, and the error text shows that number. Both bounds are tested because a cast
    // integer may be negative.
    const int k = static_cast<int>(kind);
    if (k < 0 || k > static_cast<int>(optimize::optimize_kind::drives))
        raise_error(ctx, "drivefit:unknownKind", {msg_text(std::to_string(k))});
}

}  // namespace

// level_search_polish has its own offset and every other search shares y_force_offset. The cost,
// the reported forces and convert_fy all take the offset from here, so they agree on it for a
// given search.
double y_offset_of(search_name search)
{
    return search == search_name::level_search_polish ? reduced_constants.polish_y_force_offset
                                                     : y_force_offset;
}

// The amplitudes fill entries 0 to 7, the cosine half of the drive. Entries 8 to 15 stay zero from
// the initialisation, so each channel has phase 0, or half a turn where its amplitude is negative.
drive_entries amplitude_drive(const channel_values& amplitudes)
{
    drive_entries u{};
    for (int e = 0; e < channel_count; ++e) u[e] = amplitudes[e];
    return u;
}

// Phases count in sixteenths of a turn, not radians. With ampl 10, a phase of 4 is an angle of
// pi/2, so that channel's cosine entry is about 0 and its sine entry is 10.
drive_entries phase_drive(double ampl, const channel_values& phases)
{
    drive_vector u{};
    drive_of_phases(ampl, phases.data(), u);
    return u;
}

drive_entries setting_drive(optimize::optimize_kind kind, const optimize::setting8& setting, double amplitude)
{
    return optimize::drive_of(kind, setting, amplitude);
}

drive_entries complex_drive(const optimize::complex_setting& drives)
{
    drive_entries u{};
    // Channel e is split over two entries eight apart: the drive of channel 2 puts its real part
    // in u[2] and its imaginary part in u[10].
    for (std::size_t e = 0; e < drives.size(); ++e) {
        u[e] = drives[e].real();
        u[e + 8] = drives[e].imag();
    }
    return u;
}

// The y-stack's row count is not tested up front as in the searches that need 16 rows. An index
// error raised by the cost names its array through model_cost_sites.
double drive_cost(const model_view& model, const drive_entries& u, search_name search)
{
    return api::explained({"drive_cost", model}, [&] {
        const api::model_headers views(model);
        standalone::call_scope scope;
        return force_cost_reference(scope.context(), u, views.model(), y_offset_of(search),
                                    model_cost_sites);
    });
}

drive_forces drive_cost_and_forces(const model_view& model, const drive_entries& u,
                                   search_name search)
{
    return api::explained({"drive_cost", model}, [&] {
        const api::model_headers views(model);
        const force_model m = views.model();
        const double y_offset = y_offset_of(search);
        // This call opens its own headers and scope. It has to stay ahead of the loop, which
        // relies on its index checks.
        drive_forces out{drive_cost(model, u, search), {}, {}};
        // The cost has checked every bead's index against all four arrays.
        const std::int32_t n = bead_count(m);
        out.fx.reserve(static_cast<std::size_t>(n));
        out.fy.reserve(static_cast<std::size_t>(n));
        // Beads are numbered from 1 here, so the last one is k = n. A model without beads leaves
        // both force lists empty.
        for (std::int32_t k = 1; k <= n; ++k) {
            out.fx.push_back(bead_force(m.px, k, u));
            // Only the y-force carries an offset. It is the one the cost above used for the same
            // search, so forces and cost belong together.
            out.fy.push_back(bead_force(m.py, k, u) - y_offset);
        }
        return out;
    });
}

// Keeps the sum of target and offset unchanged. If the offsets were 5 for from and 3 for to, a
// target of 10 would become 12, and both sums are 15. The model is taken by value, so the caller's
// targets are not altered.
bead_model convert_fy(bead_model model, search_name from, search_name to)
{
    const double shift = y_offset_of(from) - y_offset_of(to);
    if (shift != 0.0)
        for (double& f : model.fy) f += shift;
    return model;
}

search_result level_search(const model_view& model, const channel_values& start_levels,
                           mt19937_state& stream)
{
    return api::explained({"level_search", model, &start_levels}, [&] {
        // A model_view accepts a y-stack of 0 to 16 rows, so a stack of 8 rows gets this far and
        // is turned away here with a type error, before anything is drawn from the stream.
        api::require_full_y_stack(model);
        const api::model_headers views(model);
        standalone::call_scope scope(stream, standalone::stream_use::whole_call);
        search_result r{};
        anneal_amplitudes(scope.context(), start_levels.data(), views.px(), views.fx(), views.py(),
                          views.fy(), r.values.data(), &r.cost);
        return r;
    });
}

search_result angle_search(const model_view& model, double ampl,
                           const channel_values& start_phases, mt19937_state& stream)
{
    return api::explained({"angle_search", model}, [&] {
        api::require_full_y_stack(model);
        const api::model_headers views(model);
        standalone::call_scope scope(stream, standalone::stream_use::whole_call);
        search_result r{};
        // r.values doubles as the run's working state and holds the final phases only once the
        // call returns. Start phases need not be whole: 17.5 wraps to 1.5, so the result can keep
        // fractions.
        anneal_phases(scope.context(), ampl, start_phases.data(), views.px(), views.fx(), views.py(),
                      views.fy(), r.values.data(), &r.cost);
        return r;
    });
}

channel_values level_search_multi(const model_view& model, mt19937_state& stream)
{
    // No test for a full y-stack here: this search takes 0 to 16 rows, which the view has already
    // checked.
    return api::explained({"level_search_multi", model}, [&] {
        const api::model_headers views(model);
        standalone::call_scope scope(stream, standalone::stream_use::whole_call);
        channel_values amplitudes{};
        anneal_amplitudes_multistart(scope.context(), views.px(), views.fx(), views.py(), views.fy(),
                                     amplitudes.data());
        return amplitudes;
    });
}

// Only the phases come back, not their cost. They were found at amplitude 10, so phase_drive with
// that amplitude rebuilds the drive to hand to drive_cost.
channel_values angle_search_multi(const model_view& model, mt19937_state& stream)
{
    return api::explained({"angle_search_multi", model}, [&] {
        api::require_full_y_stack(model);
        const api::model_headers views(model);
        standalone::call_scope scope(stream, standalone::stream_use::whole_call);
        channel_values phases{};
        anneal_phases_multistart(scope.context(), views.px(), views.fx(), views.py(), views.fy(),
                                 phases.data());
        return phases;
    });
}

// The public array of streams goes whole into and out of the team's streams, so the two counts
// must agree.
static_assert(polish_searcher::stream_count == team_streams::count);

polish_searcher::polish_searcher() : state_(std::make_unique<polish_state>())
{
    // The scope only serves the creation of the model and ends with the constructor, while the
    // state lives on for later searches.
    standalone::call_scope scope;
    state_->model.create(scope.context());
}

// The delegated constructor runs first, so state_ exists before the streams are set.
polish_searcher::polish_searcher(const streams_type& streams) : polish_searcher()
{
    state_->streams.set_all(streams);
}

polish_searcher::streams_type polish_searcher::streams() const
{
    return state_->streams.all();
}

// Only the streams return to their default state; the model created by the constructor is kept.
void polish_searcher::reset_streams() { state_->streams = team_streams(); }

// Defined here, where polish_state is a complete type, which deleting it requires. A searcher that
// was moved from holds no state and may only be destroyed or assigned to.
polish_searcher::~polish_searcher() = default;
polish_searcher::polish_searcher(polish_searcher&&) noexcept = default;
polish_searcher& polish_searcher::operator=(polish_searcher&&) noexcept = default;

channel_values polish_searcher::search(const model_view& model,
                                       const difference_constraints& constraints)
{
    return api::explained({"level_search_polish", model}, [&] {
        api::require_full_y_stack(model);
        const api::model_headers views(model);
        // Unlike the other searches, the scope gets no caller's stream. The streams are part of
        // state_, which is passed by reference and outlasts the call, so one searcher must not run
        // two searches at once.
        standalone::call_scope scope;
        channel_values amplitudes{};
        anneal_amplitudes_multistart_refinement(scope.context(), *state_, views.px(), views.fx(),
                                                views.py(), views.fy(), constraints.A.data(),
                                                constraints.b.data(), amplitudes.data());
        return amplitudes;
    });
}

optimize::optimize_result drive_optimize(const model_view& model, optimize::optimize_kind kind,
                                         const optimize::optimize_options& options,
                                         mt19937_state& stream)
{
    return api::explained({"drive_optimize", model}, [&] {
        api::require_full_y_stack(model);
        const api::model_headers views(model);
        standalone::call_scope scope(stream, standalone::stream_use::whole_call);
        // The kind is checked inside the scope because raising the error needs its context. The
        // y-stack was tested earlier, so a model and a kind that are both wrong report Py.
        require_known_kind(scope.context(), kind);
        return optimize::drive_optimize(scope.context(), views.model(), kind, options);
    });
}

optimize::optimize_result drive_optimize(const model_view& model, optimize::optimize_kind kind,
                                         const optimize::optimize_options& options,
                                         const uniform_filler& draw)
{
    return api::explained({"drive_optimize", model}, [&] {
        api::require_full_y_stack(model);
        const api::model_headers views(model);
        standalone::call_scope scope;
        require_known_kind(scope.context(), kind);
        // The lambda captures nothing and gets the caller's filler through the untyped pointer
        // instead. The filler must write count values to out.
        const uniform_source::routine from_caller = [](const call_context&, void* filler,
                                                       double* out, int count) {
            (*static_cast<const uniform_filler*>(filler))(out, count);
        };
        // The source keeps just the address of draw, which therefore has to live until this call
        // returns. The const_cast only fits it to the untyped pointer; the routine above casts it
        // back to const before use.
        return optimize::drive_optimize(scope.context(), views.model(), kind, options,
                                        uniform_source(from_caller,
                                                       const_cast<uniform_filler*>(&draw)));
    });
}

void set_interrupt_requested(bool on) { standalone::set_interrupt_requested(on); }

}  // namespace drivefit
