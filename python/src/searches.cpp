/*
 * Checks a caller's Python values into a search_arguments, then dispatches on the search's kind to
 * the matching annealer. The table in search_table supplies names, keyword order and kinds. The
 * polish also needs a polish_state: either the process-wide one, shared under process_polish_lock,
 * or a fresh one started from the caller's team streams. drive_cost evaluates the cost and the
 * bead forces of one drive without searching.
 */
#include "searches.hpp"

#include <mutex>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_amplitudes_multistart.hpp"
#include "anneal/anneal_phases.hpp"
#include "anneal/anneal_phases_multistart.hpp"
#include "host/standalone_host.hpp"
#include "refine/anneal_amplitudes_multistart_refinement.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/reduced_objective_constants.hpp"
#include "refine/thread_streams.hpp"

namespace drivefit::python {

namespace {

constexpr std::array<const char*, 4> model_keywords{"Px", "Fx", "Py", "Fy"};

// The process's polish: its team streams (seeded 1 ... 4 at import) and
// reduced model, one search at a time, as the loaded plug-in.
std::mutex process_polish_lock;

std::unique_ptr<polish_state> new_polish_state()
{
    auto state = std::make_unique<polish_state>();
    standalone::call_scope scope;
    state->model.create(scope.context());
    return state;
}

// Both callers hold process_polish_lock, which must stay held for as long as the returned
// reference is used.
polish_state& process_polish()
{
    static polish_state* state = new_polish_state().release();  // lives as long as the process
    return *state;
}

// polish must be non-null for search_kind::polish and is ignored for the other kinds. The scope
// ties the context to stream, so that draws made through the context advance the caller's state.
// The multistart and polish cases leave out.cost at 0.0, matching has_cost false in the table.
search_outcome run_with(const search_arguments& args, mt19937_state& stream, polish_state* polish)
{
    const model_arguments& m = args.model();
    standalone::call_scope scope(stream);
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
        anneal_amplitudes_multistart_refinement(scope.context(), *polish, m.px(), m.fx(), m.py(), m.fy(),
                                                args.A(), args.b(), out.values.data());
        break;
    }
    return out;
}

}  // namespace

const std::vector<search_definition>& search_table()
{
    // Static and const, so the entries never move: find_search returns pointers into the table and
    // search_arguments keeps one.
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
                                   const std::vector<py::handle>& values, conversion_cache* cache)
    : definition_(&definition)
{
    // The model's four arrays follow the start (and the amplitude) in every call.
    std::size_t first = 0;
    // first counts the values ahead of Px: 1 for level, 2 for angle and 0 for the others. For
    // angle, Px is therefore values[2] and Fy is values[5].
    if (definition.kind == search_kind::angle) {
        ampl_ = doubles_of(double_argument(values[0], {"ampl", shape_rule::scalar}, cache))[0];
        first = 1;
    }
    if (definition.kind == search_kind::level || definition.kind == search_kind::angle) {
        const py::array start =
            double_argument(values[first], {definition.keywords[first], shape_rule::fixed_vector, 8}, cache);
        // The start is copied into the object, whereas A_ and b_ below stay Python arrays.
        // Destroying the arguments therefore needs the GIL, just as making them does.
        std::copy(doubles_of(start), doubles_of(start) + 8, start_.begin());
        ++first;
    }
    const shape_rule y_rule = definition.kind == search_kind::level_multi
                                  ? shape_rule::variable_stack
                                  : shape_rule::force_stack;
    model_ = std::make_unique<model_arguments>(values[first], values[first + 1], values[first + 2],
                                               values[first + 3], model_keywords, y_rule, cache);
    // first is still 0 for the polish, so the model took values 0 to 3 and the constraints follow
    // at 4 and 5.
    if (definition.kind == search_kind::polish) {
        A_ = double_argument(values[4],
                             {"A", shape_rule::fixed_matrix, constraint_count, difference_count}, cache);
        b_ = double_argument(values[5], {"b", shape_rule::fixed_vector, constraint_count}, cache);
    }
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream)
{
    if (args.definition().kind != search_kind::polish) return run_with(args, stream, nullptr);
    // Held for the whole run, because the search uses the shared model and advances the shared
    // streams. The guard also lets go when the search throws. The other kinds return before this
    // line and so can run side by side.
    std::lock_guard<std::mutex> hold(process_polish_lock);
    return run_with(args, stream, &process_polish());
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream,
                          const team_states& team)
{
    if (args.definition().kind != search_kind::polish) return run_with(args, stream, nullptr);
    // This state belongs to the call alone, so no lock is taken and the process's streams do not
    // move.
    const auto polish = new_polish_state();
    // Replaces the streams the new state was constructed with; this must come before the run,
    // which draws from them.
    std::copy(team.begin(), team.end(), polish->streams.of_thread.begin());
    return run_with(args, stream, polish.get());
}

void reset_polish_streams()
{
    std::lock_guard<std::mutex> hold(process_polish_lock);
    // Only the streams are replaced; the model stays as created. The lock makes a reset wait for a
    // running polish rather than change its streams midway.
    process_polish().streams = team_streams();
}

double y_offset_of(search_kind kind)
{
    return kind == search_kind::polish ? reduced_constants.polish_y_force_offset : y_force_offset;
}

cost_outcome drive_cost(const double* u, const model_arguments& model, search_kind kind)
{
    // Index errors name the model's arrays as the searches do.
    static constexpr const char* fn = "drive_cost";
    static constexpr cost_sites sites{{1, -1, 0, 0, "Px", fn, nullptr},
                                      {1, -1, 0, 0, "Fx", fn, nullptr},
                                      {1, -1, 0, 0, "Py", fn, nullptr},
                                      {1, -1, 0, 0, "Fy", fn, nullptr}};
    // One offset serves both the cost and the y-forces below, so the forces returned are those
    // that the cost was computed from.
    const double y_offset = y_offset_of(kind);
    drive_vector drive;
    std::copy(u, u + drive_length, drive.begin());
    const force_model m{model.px(), model.fx(), model.py(), model.fy()};
    standalone::call_scope scope;
    // Must run before the loop: it throws if an array is too short for a bead, and bead_force is
    // then called without further checks.
    cost_outcome out{force_cost_reference(scope.context(), drive, m, y_offset, sites), {}, {}};
    // The cost has checked every bead's index against all four arrays.
    const std::int32_t n = bead_count(m);
    // Beads are numbered from 1 here, so the last one is n itself, while the results land in fx
    // and fy from position 0.
    for (std::int32_t k = 1; k <= n; ++k) {
        out.fx.push_back(bead_force(model.px(), k, drive));
        out.fy.push_back(bead_force(model.py(), k, drive) - y_offset);
    }
    return out;
}

}  // namespace drivefit::python
