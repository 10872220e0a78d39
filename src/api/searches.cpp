// The searches for C++ programs: views over the caller's vectors, one host
// call scope per search, the entry functions of the plug-ins.
#include <drivefit/searches.hpp>

#include <cstdint>
#include <stdexcept>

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

// The four arrays of a bead_model as the views the searches take.
class model_views {
public:
    explicit model_views(const bead_model& m)
        : stack_extents_{m.beads, 16, 16}, target_extents_{m.beads}
    {
        const auto n = static_cast<std::size_t>(m.beads);
        if (m.beads < 0 || m.px.size() != n * 256 || m.py.size() != n * 256 ||
            m.fx.size() != n || m.fy.size() != n)
            throw std::invalid_argument("bead_model: stacks need beads*256 and targets beads values");
        if (n * 256 > static_cast<std::size_t>(INT32_MAX))
            throw std::length_error("bead_model: a stack's element count must fit 32 bits");
        view(px_, m.px, stack_extents_, 3);
        view(fx_, m.fx, target_extents_, 1);
        view(py_, m.py, stack_extents_, 3);
        view(fy_, m.fy, target_extents_, 1);
    }
    model_views(const model_views&) = delete;
    model_views& operator=(const model_views&) = delete;

    const force_stack* px() const { return &px_; }
    const target_vector* fx() const { return &fx_; }
    const force_stack* py() const { return &py_; }
    const target_vector* fy() const { return &fy_; }

private:
    static void view(dyn_array& a, const std::vector<double>& values, std::int32_t* extents,
                     std::int32_t dims)
    {
        a.data = const_cast<double*>(values.data());  // views are only read
        a.size = extents;
        a.num_dims = dims;
        a.allocated = static_cast<std::int32_t>(values.size());
        a.owns_data = false;
    }

    std::int32_t stack_extents_[3];
    std::int32_t target_extents_[1];
    dyn_array px_{}, fx_{}, py_{}, fy_{};
};

double y_offset_of(search_name search)
{
    return search == search_name::level_search_polish ? reduced_constants.polish_y_force_offset
                                                     : y_force_offset;
}

// Index errors here name the model's arrays as the searches do.
constexpr cost_sites model_cost_sites{{1, -1, 0, 0, "Px", "drive_cost", nullptr},
                                      {1, -1, 0, 0, "Fx", "drive_cost", nullptr},
                                      {1, -1, 0, 0, "Py", "drive_cost", nullptr},
                                      {1, -1, 0, 0, "Fy", "drive_cost", nullptr}};

}  // namespace

drive_entries amplitude_drive(const channel_values& amplitudes)
{
    drive_entries u{};
    for (int e = 0; e < channel_count; ++e) u[e] = amplitudes[e];
    return u;
}

drive_entries phase_drive(double ampl, const channel_values& phases)
{
    drive_vector u{};
    drive_of_phases(ampl, phases.data(), u);
    return u;
}

double drive_cost(const bead_model& model, const drive_entries& u, search_name search)
{
    model_views views(model);
    standalone::call_scope scope;
    const force_model m{views.px(), views.fx(), views.py(), views.fy()};
    return force_cost_reference(scope.context(), u, m, y_offset_of(search), model_cost_sites);
}

bead_model convert_fy(bead_model model, search_name from, search_name to)
{
    const double shift = y_offset_of(from) - y_offset_of(to);
    if (shift != 0.0)
        for (double& f : model.fy) f += shift;
    return model;
}

search_result level_search(const bead_model& model, const channel_values& start_levels,
                           mt19937_state& stream)
{
    model_views views(model);
    standalone::call_scope scope(stream);
    search_result r{};
    anneal_amplitudes(scope.context(), start_levels.data(), views.px(), views.fx(), views.py(),
                      views.fy(), r.values.data(), &r.cost);
    return r;
}

search_result angle_search(const bead_model& model, double ampl,
                           const channel_values& start_phases,
                           mt19937_state& stream)
{
    model_views views(model);
    standalone::call_scope scope(stream);
    search_result r{};
    anneal_phases(scope.context(), ampl, start_phases.data(), views.px(), views.fx(), views.py(),
                  views.fy(), r.values.data(), &r.cost);
    return r;
}

channel_values level_search_multi(const bead_model& model, mt19937_state& stream)
{
    model_views views(model);
    standalone::call_scope scope(stream);
    channel_values amplitudes{};
    anneal_amplitudes_multistart(scope.context(), views.px(), views.fx(), views.py(), views.fy(),
                                 amplitudes.data());
    return amplitudes;
}

channel_values angle_search_multi(const bead_model& model, mt19937_state& stream)
{
    model_views views(model);
    standalone::call_scope scope(stream);
    channel_values phases{};
    anneal_phases_multistart(scope.context(), views.px(), views.fx(), views.py(), views.fy(),
                             phases.data());
    return phases;
}

polish_searcher::polish_searcher() : state_(std::make_unique<polish_state>())
{
    standalone::call_scope scope;
    state_->model.create(scope.context());
}

polish_searcher::~polish_searcher() = default;
polish_searcher::polish_searcher(polish_searcher&&) noexcept = default;
polish_searcher& polish_searcher::operator=(polish_searcher&&) noexcept = default;

channel_values polish_searcher::search(const bead_model& model,
                                       const difference_constraints& constraints)
{
    model_views views(model);
    standalone::call_scope scope;
    channel_values amplitudes{};
    anneal_amplitudes_multistart_refinement(scope.context(), *state_, views.px(), views.fx(),
                                            views.py(), views.fy(), constraints.A.data(),
                                            constraints.b.data(), amplitudes.data());
    return amplitudes;
}

optimize::optimize_result drive_optimize(const bead_model& model, optimize::optimize_kind kind,
                                         const optimize::optimize_options& options,
                                         mt19937_state& stream)
{
    model_views views(model);
    standalone::call_scope scope(stream);
    const force_model m{views.px(), views.fx(), views.py(), views.fy()};
    return optimize::drive_optimize(scope.context(), m, kind, options);
}

}  // namespace drivefit
