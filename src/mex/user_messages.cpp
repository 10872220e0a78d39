#include "mex/user_messages.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace drivefit::gateway {

namespace {

// What the help of each plug-in calls its arguments and results. The names
// are those its type errors use.
struct signature {
    const char* entry;
    const char* plugin;
    const char* arguments[8];
    const char* results[3];
    int start_levels;  // the argument of start level indices, or -1
    int model;         // the first of the four arguments Px, Fx, Py, Fy
    bool options = false;  // name-value options follow the arguments
};

constexpr signature signatures[] = {
    {"anneal_amplitudes", "level_search", {"amplitudes", "Px", "Fx", "Py", "Fy"},
     {"amplitudes", "cost"}, 0, 1},
    {"anneal_phases", "angle_search", {"ampl", "phases", "Px", "Fx", "Py", "Fy"},
     {"phases", "cost"}, -1, 2},
    {"anneal_amplitudes_multistart", "level_search_multi", {"P_x", "Fx_", "P_y", "Fy_"},
     {"amplitudes"}, -1, 0},
    {"anneal_phases_multistart", "angle_search_multi", {"P_x", "Fx_", "P_y", "Fy_"},
     {"phases"}, -1, 0},
    {"anneal_amplitudes_multistart_refinement", "level_search_polish",
     {"P_x", "Fx_", "P_y", "Fy_", "A", "b"}, {"amplitudes"}, -1, 0},
    {"drive_optimize", "drive_optimize", {"kind", "Px", "Fx", "Py", "Fy"},
     {"setting", "cost", "info"}, -1, 1, true},
    {"drive_track", "drive_track", {"kind", "Px", "Fx", "Py", "Fy"},
     {"settings", "costs", "info"}, -1, 1, true},
};

const signature* signature_of(std::string_view entry)
{
    for (const signature& s : signatures)
        if (entry == s.entry) return &s;
    return nullptr;
}

int count(const char* const* names, int capacity)
{
    int n = 0;
    while (n < capacity && names[n]) ++n;
    return n;
}

std::string name_list(const char* const* names, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::string(names[i]);
    return s;
}

// [a, b] = name(x, y, z), as the help gives it.
std::string call_form(const signature& s, int arguments, int results)
{
    const std::string outputs = name_list(s.results, results);
    return (results > 1 ? "[" + outputs + "]" : outputs) + " = " + s.plugin + "(" +
           name_list(s.arguments, arguments) + (s.options ? ", Name, Value, ..." : "") + ")";
}

std::string number_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string plural(long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

mwSize extent(const mxArray* a, mwSize i)
{
    return i < mxGetNumberOfDimensions(a) ? mxGetDimensions(a)[i] : 1;
}

// Which of the model's four arrays the index check named: 0 Px, 1 Fx, 2 Py,
// 3 Fy, or -1 for another array. The searches name them after the
// annealer's arguments, the gateways after the plug-in's.
int model_role(std::string_view array)
{
    constexpr std::string_view names[4][2] = {{"Px", "P_x"}, {"Fx", "Fx_"}, {"Py", "P_y"}, {"Fy", "Fy_"}};
    for (int role = 0; role < 4; ++role)
        if (array == names[role][0] || array == names[role][1]) return role;
    return -1;
}

// A bead the model's arrays do not all reach.
std::string missing_bead(const host_error& e, const signature& s, const user_call& call)
{
    const int role = model_role(e.location().array_name);
    if (role < 0 || call.argument_count <= s.model + 3) return {};
    const char* array = s.arguments[s.model + role];
    const char* targets = s.arguments[s.model + 1];
    const long beads = static_cast<long>(mxGetNumberOfElements(call.arguments[s.model + 1]));
    const long has = static_cast<long>(e.location().last);
    const bool stack = role == 0 || role == 2;
    return std::string(array) + " has " +
           plural(has, stack ? "bead slice" : "target", stack ? "bead slices" : "targets") +
           ", but " + targets + " has " + plural(beads, "target", "targets") + ": give " +
           (stack ? "one 16 x 16 slice per bead" : "one target per bead");
}

// The first start level the lookup refuses, as the lookup checks them: in
// channel order, index + 1 an integer within 1 ... 21.
std::string bad_start_level(const signature& s, const user_call& call)
{
    if (s.start_levels < 0 || call.argument_count <= s.start_levels) return {};
    const mxArray* a = call.arguments[s.start_levels];
    if (!mxIsDouble(a) || mxGetNumberOfElements(a) != 8) return {};
    const double* levels = mxGetPr(a);
    const std::string array = s.arguments[s.start_levels];
    for (int e = 0; e < 8; ++e) {
        const double v = levels[e] + 1.0;
        const std::string which =
            "start level " + number_text(levels[e]) + " of " + array + "(" + std::to_string(e + 1) + ")";
        if (!(std::isfinite(v) && std::trunc(v) == v))
            return which + " is not an integer: give level indices 0 ... 20";
        if (v < 1.0 || v > 21.0) return which + " is outside 0 ... 20";
    }
    return {};
}

// The y-force's product needs 16 x 16 slices; P_y's second extent says
// what the user gave.
std::string y_slice_shape(const signature& s, const user_call& call)
{
    if (call.argument_count <= s.model + 2) return {};
    const mxArray* py = call.arguments[s.model + 2];
    return std::string(s.arguments[s.model + 2]) +
           " must hold one 16 x 16 slice per bead (an N x 16 x 16 array); its slices are " +
           std::to_string(static_cast<long>(extent(py, 1))) + " x 16";
}

}  // namespace

std::string user_sentence(const host_error& e, const user_call& call)
{
    const signature* s = signature_of(call.entry ? call.entry : "");
    if (!s) return {};
    const std::string& id = e.identifier();
    const int arguments = count(s->arguments, 8);
    const int results = count(s->results, 3);
    // With options the error's third number is the most arguments taken.
    const auto& numbers = e.arguments();
    if (id == "EMLRT:runTime:WrongNumberOfInputs" && s->options && numbers.size() >= 3)
        return "the call is " + call_form(*s, arguments, results) + ", with " +
               plural(arguments, "argument", "arguments") + " and at most " +
               plural((numbers[2].number - arguments) / 2, "name-value pair", "name-value pairs") +
               ", not " + plural(call.argument_count, "argument", "arguments");
    if (id == "EMLRT:runTime:WrongNumberOfInputs")
        return "the call is " + call_form(*s, arguments, results) + ", with " +
               plural(arguments, "argument", "arguments") + ", not " +
               std::to_string(call.argument_count);
    if (id == "EMLRT:runTime:TooManyOutputArguments")
        return "the call is " + call_form(*s, arguments, results) + ", with at most " +
               plural(results, "result", "results") + ", not " + std::to_string(call.result_count);
    if (id == error_id::non_integer) return bad_start_level(*s, call);
    if (id == error_id::index_out_of_bounds) {
        if (e.location().array_name == "ampls") return bad_start_level(*s, call);
        return missing_bead(e, *s, call);
    }
    if (id == "Coder:MATLAB:innerdim" || id == "Coder:toolbox:mtimes_noDynamicScalarExpansion")
        return y_slice_shape(*s, call);
    return {};
}

}  // namespace drivefit::gateway
