/*
 * Turns a host error into a plain opening sentence by looking again at the caller's own inputs.
 * The error's identifier, and for index errors its array name, choose the explanation; helpers
 * then find the offending start level or the array that is too short. An empty string means no
 * explanation was found, and it passes through unprefixed.
 */
#include "api/user_sentences.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace drivefit::api {

namespace {

std::string number_text(double v)
{
    // Seventeen significant digits tell any two doubles apart, at most 24 characters here: 3
    // prints as 3, but 0.1 as 0.10000000000000001.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string counted(std::int64_t n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The first start level the lookup refuses, in channel order.
std::string start_level_sentence(const channel_values& levels)
{
    for (int j = 0; j < static_cast<int>(levels.size()); ++j) {
        const double v = levels[j];
        const std::string which =
            "start level " + number_text(v) + " of start_levels[" + std::to_string(j) + "]";
        // Written as a negation so that NaN and the infinities are refused along with fractions
        // such as 2.5.
        if (!(std::isfinite(v) && std::trunc(v) == v))
            return which + " is not an integer: give level indices 0 ... 20";
        if (v < 0 || v > 20) return which + " is outside 0 ... 20";
    }
    return {};
}

// The model's array an index error names (the searches name them after the
// plug-ins' arguments): 0 px, 1 fx, 2 py, 3 fy, or -1 for another.
int model_array(std::string_view name)
{
    // The row order must match extents and names in missing_bead, which are indexed by the result.
    constexpr std::string_view names[4][2] = {{"Px", "P_x"}, {"Fx", "Fx_"}, {"Py", "P_y"}, {"Fy", "Fy_"}};
    for (int i = 0; i < 4; ++i)
        if (name == names[i][0] || name == names[i][1]) return i;
    return -1;
}

// A bead the model's arrays do not all reach.
std::string missing_bead(const model_view& m, int array)
{
    const std::int64_t extents[4] = {m.px().beads, m.fx().length, m.py().beads, m.fy().length};
    const char* names[4] = {"px", "fx", "py", "fy"};
    const std::int64_t beads = extents[1];
    // fx sets the bead count, so it cannot itself be short. With 10 targets and 9 slices in py,
    // the text says py has 9 bead slices, but fx has 10 targets.
    if (array == 1 || extents[array] >= beads) return {};
    const bool stack = array % 2 == 0;
    return std::string(names[array]) + " has " +
           counted(extents[array], stack ? "bead slice" : "target") + ", but fx has " +
           counted(beads, "target") + ": give " + (stack ? "one 16 x 16 slice" : "one target") +
           " per bead";
}

std::string sentence(const host_error& e, const user_call& call)
{
    const std::string& id = e.identifier();
    const std::string& array = e.location().array_name;
    // An index error on another array falls through to the model checks below, even when start
    // levels were given.
    if (call.start_levels &&
        (id == error_id::non_integer || (id == error_id::index_out_of_bounds && array == "ampls")))
        return start_level_sentence(*call.start_levels);
    if (id == error_id::index_out_of_bounds && model_array(array) >= 0)
        return missing_bead(call.model, model_array(array));
    if (id == "Coder:MATLAB:innerdim" || id == "Coder:toolbox:mtimes_noDynamicScalarExpansion")
        return "py must hold one 16 x 16 slice per bead (beads x 16 x 16); its slices are " +
               std::to_string(call.model.py().rows) + " x 16";
    return {};
}

}  // namespace

std::string user_sentence(const host_error& e, const user_call& call)
{
    const std::string opening = sentence(e, call);
    return opening.empty() ? opening : std::string(call.function) + ": " + opening;
}

}  // namespace drivefit::api
