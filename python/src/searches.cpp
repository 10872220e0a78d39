/*
 * Checks the Python arguments of a search, runs it and gathers its result in one search_outcome.
 * The table fixes each search's keywords and their order; search_arguments converts the values in
 * that order and keeps the arrays alive, and a run_search overload then passes them to the search
 * itself. Conversion needs the GIL, the run does not. drive_optimize shares level_search's kind in
 * the table, so code that branches on the kind has to ask is_drive_optimize() as well. The polish
 * normally uses one searcher for the whole process, guarded by a mutex.
 */
#include "searches.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string>

namespace drivefit::python {

namespace {

constexpr std::array<const char*, 4> model_keywords{"Px", "Fx", "Py", "Fy"};

// drive_optimize's A d <= b, as the plug-in takes it: a row per inequality
// on the seven differences, at most a million of them; no count (starts,
// threads) above a million either.
constexpr std::int64_t constraint_columns = 7;
constexpr std::int64_t max_constraint_rows = 1000000;
constexpr double max_count = 1e6;

// The process's polish: its team streams (seeded 1 ... 4 at import) and
// reduced model, one search at a time, as the loaded plug-in.
std::mutex process_polish_lock;

// Built on first use and never destroyed. Both callers hold process_polish_lock for as long as
// they use the searcher, since a search and a reset change the same streams.
polish_searcher& process_polish()
{
    static auto* searcher = new polish_searcher();  // lives as long as the process
    return *searcher;
}

difference_constraints constraints_of(const search_arguments& args)
{
    // The constructor of search_arguments asked for exactly this many rows and columns, so the
    // fixed sizes copied here match the arrays.
    difference_constraints c;
    std::copy(args.A(), args.A() + c.A.size(), c.A.begin());
    std::copy(args.b(), args.b() + c.b.size(), c.b.begin());
    return c;
}

// The cost stays 0 for the searches that return values alone.
search_outcome found(const channel_values& values, double cost = 0.0)
{
    search_outcome out;
    out.values = values;
    out.cost = cost;
    return out;
}

search_outcome optimized(const search_arguments& args, const optimize::optimize_result& r)
{
    search_outcome out = found(r.setting, r.cost);
    out.optimized = r;
    out.discrete = optimize::searches_lattice(args.optimize_kind(), args.optimize_options());
    out.complex_drive = args.optimize_kind() == optimize::optimize_kind::drives;
    out.certify = args.optimize_options().certify;
    return out;
}

search_outcome run_with(const search_arguments& args, mt19937_state& stream,
                        polish_searcher* polish)
{
    const model_view& m = args.model().view();
    // Must come before the switch: drive_optimize carries the kind level_search and would
    // otherwise run that search.
    if (args.definition().is_drive_optimize())
        return optimized(args, drive_optimize(m, args.optimize_kind(), args.optimize_options(), stream));
    switch (args.definition().kind) {
    case search_name::level_search: {
        const search_result r = level_search(m, args.start(), stream);
        return found(r.values, r.cost);
    }
    case search_name::angle_search: {
        const search_result r = angle_search(m, args.ampl(), args.start(), stream);
        return found(r.values, r.cost);
    }
    case search_name::level_search_multi: return found(level_search_multi(m, stream));
    case search_name::angle_search_multi: return found(angle_search_multi(m, stream));
    // The one place where polish is dereferenced; the run_search overloads pass null for every
    // other kind. stream is left untouched here.
    case search_name::level_search_polish: return found(polish->search(m, constraints_of(args)));
    }
    return {};
}

std::string type_name(py::handle value)
{
    return py::str(py::type::handle_of(value).attr("__name__"));
}

host_error argument_error(const char* identifier, std::vector<error_argument> arguments)
{
    return host_error(identifier, std::move(arguments), {}, {});
}

// An option's value the search cannot use: "option "NAME" must be EXPECTED".
host_error invalid_option(const char* name, const char* expected)
{
    return argument_error("drivefit:invalidOption", {{true, 0, name}, {true, 0, expected}});
}

// drive_optimize's kind: one of its five names, in any case.
optimize::optimize_kind kind_argument(py::handle value)
{
    if (!py::isinstance<py::str>(value))
        throw argument_error(error_id::type_mismatch,
                             {{true, 0, "kind"}, {true, 0, "a str"}, {true, 0, type_name(value)}});
    std::string text = value.cast<std::string>();
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte of
    // non-ASCII UTF-8 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto kind : {optimize::optimize_kind::levels, optimize::optimize_kind::amplitudes,
                            optimize::optimize_kind::phases, optimize::optimize_kind::angles,
                            optimize::optimize_kind::drives})
        if (text == optimize::kind_name(kind)) return kind;
    // The message quotes the lowered text, not the caller's spelling.
    throw argument_error("drivefit:unknownKind", {{true, 0, text}});
}

int count_option(const char* name, double v)
{
    // Written as a negated conjunction so that NaN, for which every comparison is false, is
    // refused too. 1000000 passes, while 0, 2.5 and infinity do not; what passes fits an int, so
    // the cast below is exact.
    if (!(v >= 1.0 && v <= max_count && v == std::floor(v)))
        throw invalid_option(name, "a whole number of at least 1");
    return static_cast<int>(v);
}

}  // namespace

const std::vector<search_definition>& search_table()
{
    using enum result_form;
    // The table is static because find_search hands out pointers into it and each search_arguments
    // keeps one. The keyword order is the order of the values: the constructor reads the leading
    // ones by position, take_options finds the options by name. For drive_optimize the 5 required
    // ones are the kind and the four model arrays.
    static const std::vector<search_definition> table = {
        {"level_search", search_name::level_search, {"x0", "Px", "Fx", "Py", "Fy"}, 5,
         values_and_cost, true},
        {"angle_search", search_name::angle_search, {"ampl", "p0", "Px", "Fx", "Py", "Fy"}, 6,
         values_and_cost, true},
        {"level_search_multi", search_name::level_search_multi, {"Px", "Fx", "Py", "Fy"}, 4,
         values, true},
        {"angle_search_multi", search_name::angle_search_multi, {"Px", "Fx", "Py", "Fy"}, 4,
         values, true},
        {"level_search_polish", search_name::level_search_polish,
         {"Px", "Fx", "Py", "Fy", "A", "b"}, 6, values, false},
        {"drive_optimize", search_name::level_search,
         {"kind", "Px", "Fx", "Py", "Fy", "starts", "time_limit", "threads", "tolerance",
          "amplitude", "y_offset", "A", "b", "phase_steps", "amplitude_steps", "start", "certify"},
         5, optimized, true},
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
    // The model's four arrays follow the start (and the amplitude, or
    // drive_optimize's kind) in every call.
    std::size_t first = 0;
    if (definition.is_drive_optimize()) {
        optimize_kind_ = kind_argument(values[0]);
        first = 1;
    } else if (definition.kind == search_name::angle_search) {
        ampl_ = doubles_of(double_argument(values[0], {"ampl", shape_rule::scalar}, cache))[0];
        first = 1;
    }
    // Also true for drive_optimize because of its shared kind, hence the second test below; its
    // start is an option and is read in take_options.
    const bool has_start = definition.kind == search_name::level_search ||
                           definition.kind == search_name::angle_search;
    if (has_start && !definition.is_drive_optimize()) {
        const py::array start = double_argument(
            values[first], {definition.keywords[first], shape_rule::fixed_vector, channel_count},
            cache);
        std::copy(doubles_of(start), doubles_of(start) + channel_count, start_.begin());
        ++first;
    }
    // Only level_search_multi takes the variable stack for its y arrays; every other search uses
    // the force stack.
    const shape_rule y_rule = definition.kind == search_name::level_search_multi
                                  ? shape_rule::variable_stack
                                  : shape_rule::force_stack;
    // first now stands at Px: 0 for the multi searches and the polish, 1 for level_search and
    // drive_optimize, 2 for angle_search, which has both ampl and p0 in front.
    model_ = std::make_unique<model_arguments>(values[first], values[first + 1], values[first + 2],
                                               values[first + 3], model_keywords, y_rule, cache);
    if (definition.kind == search_name::level_search_polish) {
        using c = difference_constraints;
        // The polish has no start, so the model fills values 0 ... 3 and the constraints follow at
        // 4 and 5.
        A_ = double_argument(values[4], {"A", shape_rule::fixed_matrix, c::rows, c::columns}, cache);
        b_ = double_argument(values[5], {"b", shape_rule::fixed_vector, c::rows}, cache);
    }
    // Comes last, as the checks in there depend on optimize_kind_ being set. values must hold an
    // entry for every keyword, None for those left out.
    if (definition.is_drive_optimize()) take_options(values, cache);
}

// drive_optimize's options after the model, in the order of its keywords;
// None leaves one at its default. What only the search checks (a time limit
// above 0, a tolerance of at least 0, finite numbers) it checks first.
void search_arguments::take_options(const std::vector<py::handle>& values, conversion_cache* cache)
{
    const auto& keywords = definition_->keywords;
    // The name must be one of the table's keywords: an unknown one would index past the end of
    // values.
    const auto at = [&](const char* name) {
        const auto i = std::find_if(keywords.begin(), keywords.end(),
                                    [&](const char* k) { return std::string_view(k) == name; });
        return values[static_cast<std::size_t>(i - keywords.begin())];
    };
    const auto given = [&](const char* name) { return !at(name).is_none(); };
    const auto scalar = [&](const char* name) {
        return doubles_of(double_argument(at(name), {name, shape_rule::scalar}, cache))[0];
    };
    if (given("starts")) options_.starts = count_option("starts", scalar("starts"));
    if (given("time_limit")) options_.time_limit = scalar("time_limit");
    if (given("threads")) options_.threads = count_option("threads", scalar("threads"));
    if (given("tolerance")) options_.tolerance = scalar("tolerance");
    if (given("amplitude")) {
        // Refused for the other kinds instead of being ignored, so that a caller learns that the
        // option has no effect there.
        if (optimize_kind_ != optimize::optimize_kind::phases &&
            optimize_kind_ != optimize::optimize_kind::angles && optimize_kind_ != optimize::optimize_kind::drives)
            throw invalid_option("amplitude",
                                 "given only for the kinds \"phases\", \"angles\" and \"drives\"");
        options_.amplitude = scalar("amplitude");
    }
    if (given("y_offset")) options_.y_offset = scalar("y_offset");
    // The drive lattice's steps; the search checks that they go together.
    for (const char* name : {"phase_steps", "amplitude_steps"}) {
        // Each of the two steps may be given alone as far as this loop is concerned; the
        // conditional below picks the member that receives the count.
        if (!given(name)) continue;
        if (optimize_kind_ != optimize::optimize_kind::drives)
            throw invalid_option(name, "given only for the kind \"drives\"");
        (std::string_view(name) == "phase_steps" ? options_.phase_steps : options_.amplitude_steps) =
            count_option(name, scalar(name));
    }
    if (given("start")) {
        // Whether it is a setting of the kind the search checks.
        const py::array start =
            double_argument(at("start"), {"start", shape_rule::fixed_vector, channel_count}, cache);
        optimize::setting8 s{};
        std::copy(doubles_of(start), doubles_of(start) + channel_count, s.begin());
        options_.start = s;
    }
    if (given("certify")) {
        // True or False, Python's or NumPy's: a number is no answer.
        const py::handle v = at("certify");
        // NumPy's bool_ does not derive from Python's bool, so it needs a test of its own. 1 and 0
        // are refused.
        const bool flag = PyBool_Check(v.ptr()) || py::isinstance(v, py::module_::import("numpy").attr("bool_"));
        if (!flag) throw invalid_option("certify", "True or False");
        options_.certify = v.cast<bool>();
    }
    // Past this line at least one of the two is given. The kind is checked before the missing
    // partner, so b alone with the kind "levels" is told that b does not belong there, not that A
    // is missing.
    if (!given("A") && !given("b")) return;
    const char* one = given("A") ? "A" : "b";
    if (optimize_kind_ != optimize::optimize_kind::amplitudes)
        throw invalid_option(one, "given only for the kind \"amplitudes\"");
    if (!given("A") || !given("b"))
        throw invalid_option(given("A") ? "b" : "A", "given too: A d <= b needs both \"A\" and \"b\"");
    // A is converted first because its row count sets the length demanded of b: a matrix of 3 rows
    // needs a b of 3 entries.
    A_ = double_argument(at("A"), {"A", shape_rule::any_rows, 0, constraint_columns}, cache);
    const std::int64_t rows = A_.shape(0);
    if (rows > max_constraint_rows)
        throw invalid_option("A", "a matrix of at most 1000000 rows");
    b_ = double_argument(at("b"), {"b", shape_rule::fixed_vector, rows}, cache);
    // Only NaN is refused here; an infinite entry passes this check.
    for (const py::array* a : {&A_, &b_})
        if (std::any_of(doubles_of(*a), doubles_of(*a) + a->size(), [](double v) { return std::isnan(v); }))
            throw invalid_option(a == &A_ ? "A" : "b", "free of NaN");
    // The limit of a million rows, checked above, keeps this cast within 32 bits.
    options_.constraint_rows = static_cast<std::int32_t>(rows);
    // The options hold bare pointers into A_ and b_, so these arrays must neither be replaced nor
    // freed while the options are in use.
    options_.A = doubles_of(A_);
    options_.b = doubles_of(b_);
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream)
{
    if (args.definition().kind != search_name::level_search_polish)
        return run_with(args, stream, nullptr);
    // Held for the whole search, so a second polish waits for the first to finish. The other
    // searches returned above and run side by side without the lock.
    std::lock_guard<std::mutex> hold(process_polish_lock);
    return run_with(args, stream, &process_polish());
}

search_outcome run_search(const search_arguments& args, mt19937_state& stream,
                          const team_states& team)
{
    if (args.definition().kind != search_name::level_search_polish)
        return run_with(args, stream, nullptr);
    // A searcher local to this call shares nothing with the process's own, so no lock is needed
    // and the process's streams do not advance.
    polish_searcher polish(team);
    return run_with(args, stream, &polish);
}

// The definition is not looked at: args must have been made for drive_optimize, as any other would
// be run as one with default options.
search_outcome run_search(const search_arguments& args, const uniform_filler& uniforms)
{
    return optimized(args, drive_optimize(args.model().view(), args.optimize_kind(),
                                          args.optimize_options(), uniforms));
}

void reset_polish_streams()
{
    // Waits for a running polish to end, so its streams are never reseeded in the middle of a
    // search.
    std::lock_guard<std::mutex> hold(process_polish_lock);
    process_polish().reset_streams();
}

}  // namespace drivefit::python
