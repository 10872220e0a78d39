// drive_optimize: [setting, cost, info] = drive_optimize(kind, Px, Fx, Py, Fy, Name, Value, ...)
#include <cctype>
#include <cmath>
#include <string>

#include "core/dyn_array.hpp"
#include <drivefit/host_error.hpp>
#include "mex/arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "optimize/drive_optimize.hpp"

using namespace drivefit;
using namespace drivefit::optimize;

namespace {

constexpr error_site header_site{1, 1, "drive_optimize_api", nullptr};
constexpr const char* invalid_option = "drivefit:invalidOption";
constexpr const char* unknown_option = "drivefit:unknownOption";
constexpr const char* unknown_kind = "drivefit:unknownKind";

// The options, in the order the help gives them.
constexpr const char* option_names[] = {"starts",    "threads",  "time_limit", "tolerance",
                                        "amplitude", "y_offset", "A",          "b",
                                        "certify"};

std::string option_list()
{
    std::string list;
    for (const char* name : option_names) list += (list.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    return list;
}

std::string lower_text(const call_context& ctx, const char* what, const mxArray* a)
{
    if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || mxGetM(a) > 1)
        raise_error(ctx, error_id::type_mismatch,
                    {msg_text(what), msg_text("a text (a char row)"), msg_text(mxGetClassName(a))});
    char* chars = mxArrayToString(a);
    std::string s = chars ? chars : "";
    mxFree(chars);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The conversion stops at a NUL character: a text holding one names
    // nothing, and is shown with it written \0.
    const mxChar* all = mxGetChars(a);
    const std::size_t n = mxGetNumberOfElements(a);
    if (s.size() < n && all && all[s.size()] == 0) s += s.size() + 1 < n ? "\\0..." : "\\0";
    return s;
}

optimize_kind parse_kind(const call_context& ctx, const mxArray* a)
{
    const std::string s = lower_text(ctx, "kind", a);
    for (optimize_kind k : {optimize_kind::levels, optimize_kind::amplitudes, optimize_kind::phases,
                            optimize_kind::angles})
        if (s == kind_name(k)) return k;
    raise_error(ctx, unknown_kind, {msg_text(s)});
}

// The value of a numeric option: a real double scalar.
double option_scalar(const call_context& ctx, const char* name, const mxArray* a,
                     const char* expected)
{
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1)
        raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
    return mxGetPr(a)[0];
}

int option_count(const call_context& ctx, const char* name, const mxArray* a)
{
    constexpr const char* expected = "a whole number of at least 1";
    const double v = option_scalar(ctx, name, a, expected);
    if (!(v >= 1.0 && v <= 1e6 && v == std::floor(v)))
        raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
    return static_cast<int>(v);
}

// A yes or no: a logical or real double scalar, true or false (1 or 0).
bool option_flag(const call_context& ctx, const char* name, const mxArray* a)
{
    constexpr const char* expected = "true or false";
    const bool scalar = mxGetNumberOfElements(a) == 1 && !mxIsSparse(a) && !mxIsComplex(a);
    if (scalar && mxIsLogical(a)) return mxGetLogicals(a)[0];
    if (scalar && mxIsDouble(a) && (mxGetPr(a)[0] == 0.0 || mxGetPr(a)[0] == 1.0)) return mxGetPr(a)[0] == 1.0;
    raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
}

struct parsed_options {
    optimize_options opts;
    const mxArray* A = nullptr;
    const mxArray* b = nullptr;
    bool amplitude_given = false;
};

parsed_options parse_options(const call_context& ctx, optimize_kind kind,
                             const mxArray* const* args, int first)
{
    parsed_options p;
    int i = first;
    for (; args[i]; i += 2) {
        const std::string name = lower_text(ctx, "option name", args[i]);
        const mxArray* v = args[i + 1];
        if (!v) raise_error(ctx, invalid_option, {msg_text(name), msg_text("followed by a value")});
        if (name == "starts") {
            p.opts.starts = option_count(ctx, "starts", v);
        } else if (name == "threads") {
            p.opts.threads = option_count(ctx, "threads", v);
        } else if (name == "time_limit") {
            p.opts.time_limit = option_scalar(ctx, "time_limit", v, "a positive number of seconds");
        } else if (name == "tolerance") {
            p.opts.tolerance = option_scalar(ctx, "tolerance", v, "a finite number of at least 0");
        } else if (name == "amplitude") {
            p.opts.amplitude = option_scalar(ctx, "amplitude", v, "a finite number");
            p.amplitude_given = true;
        } else if (name == "y_offset") {
            p.opts.y_offset = option_scalar(ctx, "y_offset", v, "a finite number");
        } else if (name == "certify") {
            p.opts.certify = option_flag(ctx, "certify", v);
        } else if (name == "a") {
            p.A = v;
        } else if (name == "b") {
            p.b = v;
        } else {
            raise_error(ctx, unknown_option, {msg_text(name), msg_text(option_list())});
        }
    }
    if (p.amplitude_given && !(kind == optimize_kind::phases || kind == optimize_kind::angles))
        raise_error(ctx, invalid_option,
                    {msg_text("amplitude"), msg_text("given only for the kinds \"phases\" and \"angles\"")});
    if (p.A || p.b) {
        if (kind != optimize_kind::amplitudes)
            raise_error(ctx, invalid_option,
                        {msg_text(p.A ? "A" : "b"), msg_text("given only for the kind \"amplitudes\"")});
        if (!p.b)
            raise_error(ctx, invalid_option,
                        {msg_text("A"), msg_text("given together with \"b\", the bound of each of its rows")});
        if (!p.A)
            raise_error(ctx, invalid_option,
                        {msg_text("b"), msg_text("given together with \"A\", the rows it bounds")});
        const bool real_a = mxIsDouble(p.A) && !mxIsComplex(p.A) && !mxIsSparse(p.A) &&
                            mxGetNumberOfDimensions(p.A) == 2 && mxGetN(p.A) == 7;
        if (!real_a || mxGetM(p.A) > 1000000)
            raise_error(ctx, invalid_option, {msg_text("A"), msg_text("a real double matrix of 7 columns")});
        const mwSize rows = mxGetM(p.A);
        const bool real_b = mxIsDouble(p.b) && !mxIsComplex(p.b) && !mxIsSparse(p.b) &&
                            mxGetNumberOfDimensions(p.b) == 2 && mxGetN(p.b) == 1 && static_cast<mwSize>(mxGetM(p.b)) == rows;
        if (!real_b)
            raise_error(ctx, invalid_option, {msg_text("b"), msg_text("a real double column with one entry per row of \"A\"")});
        // Their values are checked by the search, for every caller alike.
        p.opts.constraint_rows = static_cast<std::int32_t>(rows);
        p.opts.A = mxGetPr(p.A);
        p.opts.b = mxGetPr(p.b);
    }
    return p;
}

mxArray* info_struct(const optimize_result& r, optimize_kind kind, bool certify)
{
    const char* fields[] = {"evaluations", "starts", "time",        "stop", "local_optimum",
                            "threads",     "certified", "lower_bound", "nodes"};
    mxArray* s = mxCreateStructMatrix(1, 1, certify ? 9 : 6, fields);
    mxSetField(s, 0, "evaluations", mxCreateDoubleScalar(static_cast<double>(r.evaluations)));
    mxSetField(s, 0, "starts", mxCreateDoubleScalar(r.starts_run));
    mxSetField(s, 0, "time", mxCreateDoubleScalar(r.seconds));
    mxSetField(s, 0, "stop", mxCreateString(stop_name(r.why)));
    mxSetField(s, 0, "local_optimum", is_discrete(kind)
                                          ? mxCreateLogicalScalar(r.local_optimum)
                                          : mxCreateLogicalMatrix(0, 0));
    mxSetField(s, 0, "threads", mxCreateDoubleScalar(r.threads));
    if (certify) {
        mxSetField(s, 0, "certified", mxCreateLogicalScalar(r.certified));
        mxSetField(s, 0, "lower_bound", mxCreateDoubleScalar(r.lower_bound));
        mxSetField(s, 0, "nodes", mxCreateDoubleScalar(static_cast<double>(r.nodes)));
    }
    return s;
}

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    const optimize_kind kind = parse_kind(ctx, args[0]);
    gateway::view_force_stack(ctx, {"Px"}, args[1], headers.px);
    gateway::view_target_vector(ctx, {"Fx"}, args[2], headers.fx);
    gateway::view_force_stack(ctx, {"Py"}, args[3], headers.py);
    gateway::view_target_vector(ctx, {"Fy"}, args[4], headers.fy);
    const parsed_options p = parse_options(ctx, kind, args, 5);

    const force_model model{headers.px, headers.fx, headers.py, headers.fy};
    const optimize_result r = drive_optimize(ctx, model, kind, p.opts);

    auto* setting = static_cast<double*>(mxMalloc(8 * sizeof(double)));
    for (int e = 0; e < 8; ++e) setting[e] = r.setting[static_cast<std::size_t>(e)];
    slots[0] = gateway::column_result(setting, 8);
    slots[1] = mxCreateDoubleScalar(r.cost);
    slots[2] = info_struct(r, kind, p.opts.certify);
    headers.release();
}

}  // namespace

DRIVEFIT_PLAIN_PLUGIN(drive_optimize, newer, 5, 3, argument_layer, nullptr, nullptr, nullptr,
                      gateway::max_arguments - 1);
