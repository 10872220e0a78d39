#include "searches.hpp"

#include <mutex>

namespace drivefit::python {

namespace {

constexpr std::array<const char*, 4> model_keywords{"Px", "Fx", "Py", "Fy"};

// The process's polish: its team streams (seeded 1 ... 4 at import) and
// reduced model, one search at a time, as the loaded plug-in.
std::mutex process_polish_lock;

polish_searcher& process_polish()
{
    static auto* searcher = new polish_searcher();  // lives as long as the process
    return *searcher;
}

difference_constraints constraints_of(const search_arguments& args)
{
    difference_constraints c;
    std::copy(args.A(), args.A() + c.A.size(), c.A.begin());
    std::copy(args.b(), args.b() + c.b.size(), c.b.begin());
    return c;
}

search_outcome run_with(const search_arguments& args, mt19937_state& stream,
                        polish_searcher* polish)
{
    const model_view& m = args.model().view();
    switch (args.definition().kind) {
    case search_name::level_search: {
        const search_result r = level_search(m, args.start(), stream);
        return {r.values, r.cost};
    }
    case search_name::angle_search: {
        const search_result r = angle_search(m, args.ampl(), args.start(), stream);
        return {r.values, r.cost};
    }
    case search_name::level_search_multi: return {level_search_multi(m, stream), 0.0};
    case search_name::angle_search_multi: return {angle_search_multi(m, stream), 0.0};
    case search_name::level_search_polish: return {polish->search(m, constraints_of(args)), 0.0};
    }
    return {};
}

}  // namespace

const std::vector<search_definition>& search_table()
{
    static const std::vector<search_definition> table = {
        {"level_search", search_name::level_search, {"x0", "Px", "Fx", "Py", "Fy"}, true, true},
        {"angle_search", search_name::angle_search, {"ampl", "p0", "Px", "Fx", "Py", "Fy"}, true,
         true},
        {"level_search_multi", search_name::level_search_multi, {"Px", "Fx", "Py", "Fy"}, false,
         true},
        {"angle_search_multi", search_name::angle_search_multi, {"Px", "Fx", "Py", "Fy"}, false,
         true},
        {"level_search_polish", search_name::level_search_polish,
         {"Px", "Fx", "Py", "Fy", "A", "b"}, false, false},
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
    if (definition.kind == search_name::angle_search) {
        ampl_ = doubles_of(double_argument(values[0], {"ampl", shape_rule::scalar}, cache))[0];
        first = 1;
    }
    if (definition.kind == search_name::level_search || definition.kind == search_name::angle_search) {
        const py::array start = double_argument(
            values[first], {definition.keywords[first], shape_rule::fixed_vector, channel_count},
            cache);
        std::copy(doubles_of(start), doubles_of(start) + channel_count, start_.begin());
        ++first;
    }
    const shape_rule y_rule = definition.kind == search_name::level_search_multi
                                  ? shape_rule::variable_stack
                                  : shape_rule::force_stack;
    model_ = std::make_unique<model_arguments>(values[first], values[first + 1], values[first + 2],
                                               values[first + 3], model_keywords, y_rule, cache);
    if (definition.kind == search_name::level_search_polish) {
        using c = difference_constraints;
        A_ = double_argument(values[4], {"A", shape_rule::fixed_matrix, c::rows, c::columns}, cache);
        b_ = double_argument(values[5], {"b", shape_rule::fixed_vector, c::rows}, cache);
    }
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream)
{
    if (args.definition().kind != search_name::level_search_polish)
        return run_with(args, stream, nullptr);
    std::lock_guard<std::mutex> hold(process_polish_lock);
    return run_with(args, stream, &process_polish());
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream,
                          const team_states& team)
{
    if (args.definition().kind != search_name::level_search_polish)
        return run_with(args, stream, nullptr);
    polish_searcher polish(team);
    return run_with(args, stream, &polish);
}

void reset_polish_streams()
{
    std::lock_guard<std::mutex> hold(process_polish_lock);
    process_polish().reset_streams();
}

}  // namespace drivefit::python
