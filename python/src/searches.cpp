#include "searches.hpp"

#include <mutex>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_amplitudes_multistart.hpp"
#include "anneal/anneal_phases.hpp"
#include "anneal/anneal_phases_multistart.hpp"
#include "host/standalone_host.hpp"
#include "refine/anneal_amplitudes_multistart_refinement.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/reduced_objective.hpp"
#include "refine/thread_streams.hpp"

namespace drivefit::python {

namespace {

constexpr std::array<const char*, 4> model_keywords{"Px", "Fx", "Py", "Fy"};

// The host's stream is one for the process: searches take turns on it.
std::mutex host_stream_lock;

// The polish's streams and reduced model are one set for the process.
std::mutex polish_lock;
bool polish_ready = false;

void prepare_polish(const call_context& ctx)
{
    if (polish_ready) return;
    seed_thread_streams(ctx);
    create_saved(ctx);
    polish_ready = true;
}

search_outcome run_on_host_stream(const search_arguments& args)
{
    const model_arguments& m = args.model();
    standalone::call_scope scope;
    search_outcome out;
    switch (args.definition().kind) {
    case search_kind::level:
        anneal_amplitudes(scope.context(), args.start(), m.px(), m.fx(), m.py(), m.fy(),
                          out.values.data(), &out.cost);
        break;
    case search_kind::angle:
        anneal_phases(scope.context(), args.ampl(), args.start(), m.px(), m.fx(), m.py(), m.fy(),
                      out.values.data(), &out.cost);
        break;
    case search_kind::level_multi:
        anneal_amplitudes_multistart(scope.context(), m.px(), m.fx(), m.py(), m.fy(),
                                     out.values.data());
        break;
    case search_kind::angle_multi:
        anneal_phases_multistart(scope.context(), m.px(), m.fx(), m.py(), m.fy(),
                                 out.values.data());
        break;
    case search_kind::polish:
        prepare_polish(scope.context());
        anneal_amplitudes_multistart_refinement(scope.context(), m.px(), m.fx(), m.py(), m.fy(),
                                                args.A(), args.b(), out.values.data());
        break;
    }
    return out;
}

}  // namespace

const std::vector<search_definition>& search_table()
{
    static const std::vector<search_definition> table = {
        {"level_search", search_kind::level, {"x0", "Px", "Fx", "Py", "Fy"}, true, true},
        {"angle_search", search_kind::angle, {"ampl", "p0", "Px", "Fx", "Py", "Fy"}, true, true},
        {"level_search_multi", search_kind::level_multi, {"Px", "Fx", "Py", "Fy"}, false, true},
        {"angle_search_multi", search_kind::angle_multi, {"Px", "Fx", "Py", "Fy"}, false, true},
        {"level_search_polish", search_kind::polish, {"Px", "Fx", "Py", "Fy", "A", "b"}, false,
         false},
    };
    return table;
}

const search_definition* find_search(std::string_view name)
{
    for (const auto& d : search_table())
        if (name == d.name) return &d;
    return nullptr;
}

search_arguments::search_arguments(const search_definition& definition,
                                   const std::vector<py::handle>& values)
    : definition_(&definition)
{
    // The model's four arrays follow the start (and the amplitude) in every call.
    std::size_t first = 0;
    if (definition.kind == search_kind::angle) {
        ampl_ = doubles_of(double_argument(values[0], {"ampl", shape_rule::scalar}))[0];
        first = 1;
    }
    if (definition.kind == search_kind::level || definition.kind == search_kind::angle) {
        const py::array start =
            double_argument(values[first], {definition.keywords[first], shape_rule::fixed_vector, 8});
        std::copy(doubles_of(start), doubles_of(start) + 8, start_.begin());
        ++first;
    }
    const shape_rule y_rule = definition.kind == search_kind::level_multi
                                  ? shape_rule::variable_stack
                                  : shape_rule::force_stack;
    model_ = std::make_unique<model_arguments>(values[first], values[first + 1], values[first + 2],
                                               values[first + 3], model_keywords, y_rule);
    if (definition.kind == search_kind::polish) {
        A_ = double_argument(values[4],
                             {"A", shape_rule::fixed_matrix, constraint_count, difference_count});
        b_ = double_argument(values[5], {"b", shape_rule::fixed_vector, constraint_count});
    }
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream)
{
    if (args.definition().kind == search_kind::polish) {
        std::lock_guard<std::mutex> hold(polish_lock);
        return run_on_host_stream(args);
    }
    std::lock_guard<std::mutex> hold(host_stream_lock);
    standalone::set_stream_state(stream);
    try {
        search_outcome out = run_on_host_stream(args);
        stream = standalone::get_stream_state();
        return out;
    } catch (...) {
        stream = standalone::get_stream_state();
        throw;
    }
}

void reset_polish_streams()
{
    std::lock_guard<std::mutex> hold(polish_lock);
    standalone::call_scope scope;
    seed_thread_streams(scope.context());
    create_saved(scope.context());
    polish_ready = true;
}

cost_outcome drive_cost(const double* u, const model_arguments& model, double y_offset)
{
    static constexpr const char* fn = "drive_cost";
    static constexpr cost_sites sites{{1, -1, 1, 1, "Px", fn, fn},
                                      {1, -1, 1, 1, "Fx", fn, fn},
                                      {1, -1, 1, 1, "Py", fn, fn},
                                      {1, -1, 1, 1, "Fy", fn, fn}};
    drive_vector drive;
    std::copy(u, u + drive_length, drive.begin());
    const force_model m{model.px(), model.fx(), model.py(), model.fy()};
    standalone::call_scope scope;
    cost_outcome out{force_cost_reference(scope.context(), drive, m, y_offset, sites), {}, {}};
    // The cost has checked every bead's index against all four arrays.
    const std::int32_t n = bead_count(m);
    for (std::int32_t k = 1; k <= n; ++k) {
        out.fx.push_back(bead_force(model.px(), k, drive));
        out.fy.push_back(bead_force(model.py(), k, drive) - y_offset);
    }
    return out;
}

}  // namespace drivefit::python
