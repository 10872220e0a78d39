/*
 * Turns a search's error into a message that names the caller's own mistake. The error's
 * identifier and array name choose a sentence, which is then worked out again from the arguments,
 * since the error itself does not carry the offending values. An empty string means that no
 * sentence fits, and user_message then returns the technical text alone.
 */
#include "user_messages.hpp"

#include <cmath>
#include <sstream>
#include <string_view>

namespace drivefit::python {

namespace {

std::string number_text(double v)
{
    std::ostringstream s;
    // Seventeen significant digits tell any two doubles apart: 2.5 prints as 2.5, but 0.1 as
    // 0.10000000000000001.
    s.precision(17);
    s << v;
    return s.str();
}

// The start levels of level_search: the first that is no level index 0 ... 20.
std::string start_level_sentence(const search_arguments& args)
{
    for (int j = 0; j < 8; ++j) {
        const double v = args.start()[j];
        const bool integer = std::isfinite(v) && std::floor(v) == v;
        // NaN and infinity count as non-integers, and this test comes before the range: 20.5 is
        // reported as no integer, 21 as outside.
        if (!integer)
            return "start level " + number_text(v) + " of x0[" + std::to_string(j) +
                   "] is not an integer: give level indices 0 ... 20";
        if (v < 0 || v > 20)
            return "start level " + number_text(v) + " of x0[" + std::to_string(j) +
                   "] lies outside 0 ... 20: give level indices 0 ... 20";
    }
    return {};
}

// The model's array that an index error names (the searches name them as
// the plug-ins' arguments), by its place in Px, Fx, Py, Fy; -1 for another.
int model_array(std::string_view name)
{
    constexpr std::string_view names[4][2] = {{"Px", "P_x"}, {"Fx", "Fx_"}, {"Py", "P_y"}, {"Fy", "Fy_"}};
    for (int i = 0; i < 4; ++i)
        if (name == names[i][0] || name == names[i][1]) return i;
    return -1;
}

std::string bead_sentence(const search_arguments& args, int array)
{
    const model_view& m = args.model().view();
    const std::int64_t extents[4] = {m.px().beads, m.fx().length, m.py().beads, m.fy().length};
    const char* names[4] = {"Px", "Fx", "Py", "Fy"};
    const std::int64_t beads = extents[1];
    const std::int64_t have = extents[array];
    // Fx sets the bead count, so it is never the short array itself. Five slices in Px against six
    // targets give a sentence; an array that is long enough gives none.
    if (array == 1 || have >= beads) return {};
    const auto counted = [](std::int64_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    return std::string(names[array]) + " has " +
           counted(have, array % 2 == 0 ? "bead slice" : "target") + ", but Fx has " +
           counted(beads, "target") + ": give " +
           (array % 2 == 0 ? "one (16, 16) slice" : "one target") + " per bead";
}

std::string sentence(const host_error& e, const search_arguments& args)
{
    const std::string& id = e.identifier();
    const std::string& array = e.location().array_name;
    // drive_optimize is excluded by name because its definition can have the same kind, while the
    // sentence speaks of level indices in x0.
    if (args.definition().kind == search_name::level_search && !args.definition().is_drive_optimize() &&
        (id == error_id::non_integer || (id == error_id::index_out_of_bounds && array == "ampls")))
        return start_level_sentence(args);
    if (id == error_id::index_out_of_bounds && model_array(array) >= 0)
        return bead_sentence(args, model_array(array));
    if (id == "Coder:MATLAB:innerdim" || id == "Coder:toolbox:mtimes_noDynamicScalarExpansion")
        return "Py must hold one (16, 16) slice per bead (an (N, 16, 16) array); its slices are (" +
               std::to_string(args.model().view().py().rows) + ", 16)";
    return {};
}

}  // namespace

std::string user_message(const host_error& e, const search_arguments& args)
{
    const std::string opening = sentence(e, args);
    if (opening.empty()) return e.message();
    return std::string(args.definition().name) + ": " + opening + " [" + e.message() + "]";
}

}  // namespace drivefit::python
