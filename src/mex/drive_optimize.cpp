// drive_optimize: [setting, cost, info] = drive_optimize(kind, Px, Fx, Py, Fy, Name, Value, ...)
#include <cctype>
#include <cmath>
#include <string>

#include "core/dyn_array.hpp"
#include <drivefit/host_error.hpp>
#include "mex/arguments.hpp"
#include "mex/optimize_arguments.hpp"
#include "mex/plugin_exports.hpp"
#include "optimize/drive_optimize.hpp"

using namespace drivefit;
using namespace drivefit::optimize;
using namespace drivefit::gateway;

namespace {

constexpr error_site header_site{1, 1, "drive_optimize_api", nullptr};

// A yes or no: a logical or real double scalar, true or false (1 or 0).
bool option_flag(const call_context& ctx, const char* name, const mxArray* a)
{
    // Used both as the accepted forms and as the error text. A double NaN equals neither 0 nor 1,
    // so it ends in the error, as do 2, an empty array and a sparse or complex scalar.
    constexpr const char* expected = "true or false";
    const bool scalar = mxGetNumberOfElements(a) == 1 && !mxIsSparse(a) && !mxIsComplex(a);
    if (scalar && mxIsLogical(a)) return mxGetLogicals(a)[0];
    if (scalar && mxIsDouble(a) && (mxGetPr(a)[0] == 0.0 || mxGetPr(a)[0] == 1.0)) return mxGetPr(a)[0] == 1.0;
    raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
}

// drive_optimize's own options beyond those drive_track shares.
constexpr const char* own_option_names[] = {"certify"};

// Builds the third result. The fields present depend on the certify option, so callers can test
// for "certified" to learn whether a bound was asked for.
mxArray* info_struct(const optimize_result& r, optimize_kind kind, const optimize_options& opts)
{
    const bool certify = opts.certify;
    // The three certify fields must stay last: without certify only the first 6 of the 9 names are
    // passed on, which cuts off exactly those three.
    const char* fields[] = {"evaluations", "starts", "time",        "stop", "local_optimum",
                            "threads",     "certified", "lower_bound", "nodes"};
    mxArray* s = mxCreateStructMatrix(1, 1, certify ? 9 : 6, fields);
    mxSetField(s, 0, "evaluations", mxCreateDoubleScalar(static_cast<double>(r.evaluations)));
    mxSetField(s, 0, "starts", mxCreateDoubleScalar(r.starts_run));
    mxSetField(s, 0, "time", mxCreateDoubleScalar(r.seconds));
    mxSetField(s, 0, "stop", mxCreateString(stop_name(r.why)));
    // An empty logical means the question does not apply to this kind and these options, which
    // differs from false, where it does apply and the answer is no.
    mxSetField(s, 0, "local_optimum", searches_lattice(kind, opts)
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

// Checks run in argument order, kind first and the options last, so with several bad arguments the
// error names the first. The three slots are filled whether or not the caller asked for all of
// them.
void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    // Declared before the scope, so the header pointers are destroyed after it and still exist
    // while the scope unwinds.
    gateway::model_headers headers;
    release_scope scope(ctx);
    headers.create(ctx, header_site);

    const optimize_kind kind = parse_kind(ctx, args[0]);
    gateway::view_force_stack(ctx, {"Px"}, args[1], headers.px);
    gateway::view_target_vector(ctx, {"Fx"}, args[2], headers.fx);
    gateway::view_force_stack(ctx, {"Py"}, args[3], headers.py);
    gateway::view_target_vector(ctx, {"Fy"}, args[4], headers.fy);
    bool certify = false;
    // The lambda is offered option names and returns false for those that are not its own. It
    // writes to a local because p does not exist until parsing ends; the value is copied into
    // p.opts just below.
    parsed_options p = parse_options(ctx, kind, args, 5, own_option_names,
                                     [&](const std::string& name, const mxArray* v) {
                                         if (name != "certify") return false;
                                         certify = option_flag(ctx, "certify", v);
                                         return true;
                                     });
    p.opts.certify = certify;

    const force_model model{headers.px, headers.fx, headers.py, headers.fy};
    const optimize_result r = drive_optimize(ctx, model, kind, p.opts);

    if (kind == optimize_kind::drives) {
        // A complex column: its real and imaginary parts side by side.
        slots[0] = mxCreateDoubleMatrix(8, 1, mxCOMPLEX);
        double* re = mxGetPr(slots[0]);
        double* im = mxGetPi(slots[0]);
        for (std::size_t e = 0; e < 8; ++e) {
            re[e] = r.drive[e].real();
            im[e] = r.drive[e].imag();
        }
    } else {
        // The buffer comes from mxMalloc because column_result makes it the array's own data,
        // which the interpreter frees later. Memory from new or the stack would not do.
        auto* setting = static_cast<double*>(mxMalloc(8 * sizeof(double)));
        for (int e = 0; e < 8; ++e) setting[e] = r.setting[static_cast<std::size_t>(e)];
        slots[0] = gateway::column_result(setting, 8);
    }
    slots[1] = mxCreateDoubleScalar(r.cost);
    slots[2] = info_struct(r, kind, p.opts);
    // The headers are no longer needed once the results are copied into interpreter arrays. An
    // error before this point does not reach the line; the headers' registration covers that path.
    headers.release();
}

}  // namespace

DRIVEFIT_PLAIN_PLUGIN(drive_optimize, newer, 5, 3, argument_layer, nullptr, nullptr, nullptr,
                      gateway::max_arguments - 1);
