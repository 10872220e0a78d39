// Runs the Windows plug-ins through the stand-in host under Wine:
//   run_plugins MEX_DIR RECORD
// The record's searches give the record's bits (the stream of the C++
// build, the refinement's first call after loading with teams of one to
// four threads); every failure reaches the caller as one error with its
// identifier, and the next call works; a successful call leaves nothing for
// the host to free; drivefit_properties loads a plug-in beside it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bit_record.hpp"
#include "drivefit/mt19937.hpp"
#include "standin_host.hpp"

namespace {

using drivefit::testing::bits;
using drivefit::testing::record;

// Failed expectations so far. They decide the last line printed and the exit status.
int failures = 0;

// Counts a failure and lets the run go on, so one run reports them all; only a plug-in that cannot
// be loaded ends it early.
void expect(bool ok, const std::string& what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// An n-by-1 array holding a copy of v, so a temporary vector will do. The host does not free it
// when a call ends: the driver must destroy it.
mxArray* column(const std::vector<double>& v)
{
    const mwSize extents[2] = {static_cast<mwSize>(v.size()), 1};
    return standin_double_array(2, extents, v.data());
}

// The record's six beads, from the stream of seed 7: px, fx, py, fy in turn.
struct model {
    mxArray* px;
    mxArray* fx;
    mxArray* py;
    mxArray* fy;

    // All four arrays draw from one stream, so their order is part of the data: swapping two of
    // them would change the values of both and the record would no longer match.
    model()
    {
        drivefit::mt19937_state s;
        drivefit::mt_seed(s, 7);
        auto draw = [&](std::size_t n) {
            std::vector<double> v(n);
            // Maps a uniform u to (2u - 1) * 1e-15: 0.25 gives -0.5e-15.
            for (double& x : v) x = (2.0 * drivefit::mt_uniform(s) - 1.0) * 1e-15;
            return v;
        };
        const mwSize stack[3] = {6, 16, 16};
        // The vector draw returns lives until the end of the statement, long enough for the values
        // to be copied.
        px = standin_double_array(3, stack, draw(6 * 256).data());
        fx = column(draw(6));
        py = standin_double_array(3, stack, draw(6 * 256).data());
        fy = column(draw(6));
    }
};

// After a failure results is empty; after a success id is empty. A result that is not double keeps
// its place as an empty vector.
struct outcome {
    bool failed;
    std::string id;
    std::vector<std::vector<double>> results;
};

// One call of a loaded plug-in; its results are copied and destroyed.
outcome call(standin_plugin* p, int nlhs, std::vector<const mxArray*> args, const std::string& what)
{
    mxArray* plhs[4] = {};
    char id[256] = "";
    int left_over = 0;
    outcome o;
    // standin_call writes id only when the call failed, hence the empty string it starts with.
    o.failed = standin_call(p, nlhs, plhs, static_cast<int>(args.size()), args.data(), id,
                            sizeof id, &left_over) != 0;
    o.id = id;
    if (!o.failed) {
        // Checked for successful calls only: one that raised an error may have been cut short
        // while holding arrays, which the host then frees and counts.
        expect(left_over == 0, what + ": left " + std::to_string(left_over) + " arrays or blocks");
        // With nlhs 0 a plug-in may still return one array, so one is read and destroyed;
        // standin_call counts outputs the same way.
        for (int i = 0; i < (nlhs < 1 ? 1 : nlhs); ++i) {
            const double* v = mxGetPr(plhs[i]);
            std::size_t n = 1;
            for (mwSize d = 0; d < mxGetNumberOfDimensions(plhs[i]); ++d) n *= mxGetDimensions(plhs[i])[d];
            if (mxIsDouble(plhs[i])) o.results.emplace_back(v, v + n);
            else o.results.emplace_back();
            mxDestroyArray(plhs[i]);
        }
    }
    return o;
}

// The bits of each result in output order, separated by a space; a failed call gives an empty
// string.
std::string joined_bits(const outcome& o)
{
    std::string s;
    for (const auto& r : o.results) s += (s.empty() ? "" : " ") + bits(r.data(), r.size());
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("usage: run_plugins MEX_DIR RECORD\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // Ends the process when a plug-in cannot be loaded, so callers need no null check.
    auto load = [&](const std::string& name) {
        standin_plugin* p = standin_load((dir + name + ".mexw64").c_str());
        if (!p) {
            std::printf("cannot load %s\n", name.c_str());
            std::exit(1);
        }
        return p;
    };
    const model m;
    // Taken after the model is built, so its four arrays belong to the baseline and are not
    // destroyed before the final count.
    const long arrays_at_start = standin_live_arrays();
    record got;

    standin_plugin* level = load("level_search");
    standin_plugin* angle = load("angle_search");
    standin_plugin* level_multi = load("level_search_multi");
    standin_plugin* angle_multi = load("angle_search_multi");
    mxArray* x0 = column({0, 20, 10, 5, 15, 3, 17, 10});
    mxArray* ampl = column({10});
    mxArray* p0 = column({0, 4.5, 8, 12, 15.75, 2, 6, 1});

    // Seeded once for the whole sequence: each search starts where the draws of the one before
    // stopped, so the order of the calls below matters.
    standin_seed(2026);
    got["level_search"] = joined_bits(call(level, 2, {x0, m.px, m.fx, m.py, m.fy}, "level_search"));
    got["angle_search"] = joined_bits(call(angle, 2, {ampl, p0, m.px, m.fx, m.py, m.fy}, "angle_search"));
    got["level_search_multi"] = joined_bits(call(level_multi, 1, {m.px, m.fx, m.py, m.fy}, "level_search_multi"));
    got["angle_search_multi"] = joined_bits(call(angle_multi, 1, {m.px, m.fx, m.py, m.fy}, "angle_search_multi"));
    standin_plugin* optimizer = load("drive_optimize");
    // The host lists a new string among the running call's arrays, but standin_call clears that
    // list before it enters the plug-in, so the string outlives the calls.
    mxArray* kind = mxCreateString("amplitudes");
    mxArray* starts_name = mxCreateString("starts");
    mxArray* starts = column({4});
    got["drive_optimize"] = joined_bits(
        call(optimizer, 2, {kind, m.px, m.fx, m.py, m.fy, starts_name, starts}, "drive_optimize"));

    // The seven differences within -20 ... 20; the other rows always hold.
    std::vector<double> a(57 * 7, 0.0), b(57, 1.0);
    // Column-major, row + 57 * column: for j = 2, a[116] is row 2 (x <= 20) and a[123] is row 9
    // (-x <= 20). Rows 14 to 56 stay zero and read 0 <= 1.
    for (int j = 0; j < 7; ++j) {
        a[j + 57 * j] = 1.0;
        a[(7 + j) + 57 * j] = -1.0;
        b[j] = b[7 + j] = 20.0;
    }
    const mwSize a_extents[2] = {57, 7};
    mxArray* A = standin_double_array(2, a_extents, a.data());
    mxArray* bv = column(b);
    // The OpenMP run-time in the plug-in reads the variable when it loads.
    for (int team = 1; team <= 4; ++team) {
        _putenv_s("OMP_NUM_THREADS", std::to_string(team).c_str());
        standin_plugin* polish = load("level_search_polish");
        got["level_search_polish.team" + std::to_string(team)] =
            joined_bits(call(polish, 1, {m.px, m.fx, m.py, m.fy, A, bv}, "level_search_polish"));
        // Unloaded in every round, so that the next load reads the new team size.
        standin_unload(polish);
    }
    const int differ = drivefit::testing::check_record(got, argv[2],
                                                       drivefit::testing::missing_keys::ignored);
    expect(differ == 0, "the searches give the record's bits");

    // Failures, each one error with its identifier.
    mxArray* x0_out = column({0, 20, 10, 5, 15, 3, 17, 21});
    mxArray* x0_fraction = column({0, 20, 10, 5, 2.5, 3, 17, 10});
    const mwSize column_stack[3] = {6, 1, 16};
    const std::vector<double> zeros(6 * 16, 0.0);
    mxArray* py_column = standin_double_array(3, column_stack, zeros.data());
    std::vector<double> b_infeasible = b;
    // Row 20 is one of the all-zero rows.
    b_infeasible[20] = -1.0;  // 0 <= -1 holds for no start
    mxArray* bv_infeasible = column(b_infeasible);
    mxArray* no_kind = mxCreateString("sideways");
    // A fresh load, with the team of four the loop set last; it serves both the failing and the
    // normal calls.
    standin_plugin* polish = load("level_search_polish");
    struct failing_call {
        const char* what;
        standin_plugin* plugin;
        std::vector<const mxArray*> args;
        const char* id;
    } failing[] = {
        {"four arguments", level, {x0, m.px, m.fx, m.py}, "EMLRT:runTime:WrongNumberOfInputs"},
        {"a start level of 21", level, {x0_out, m.px, m.fx, m.py, m.fy}, "drivefit:indexOutOfBounds"},
        {"a start level of 2.5", level, {x0_fraction, m.px, m.fx, m.py, m.fy}, "drivefit:nonInteger"},
        {"a y-stack of one column", level_multi, {m.px, m.fx, py_column, m.fy},
         "Coder:toolbox:mtimes_noDynamicScalarExpansion"},
        {"an infeasible start", polish, {m.px, m.fx, m.py, m.fy, A, bv_infeasible}, ""},
        {"an unknown kind", optimizer, {no_kind, m.px, m.fx, m.py, m.fy}, "drivefit:unknownKind"},
    };
    for (const failing_call& f : failing) {
        const outcome o = call(f.plugin, 1, f.args, f.what);
        // The failed flag is tested as well because the infeasible start expects an empty
        // identifier, which a successful call would also show.
        expect(o.failed && o.id == f.id,
               std::string(f.what) + ": raised \"" + o.id + "\", not \"" + f.id + "\"");
    }
    // Each plug-in that failed works normally afterwards.
    const struct {
        const char* what;
        standin_plugin* plugin;
        std::vector<const mxArray*> args;
    } normal[] = {
        {"level_search", level, {x0, m.px, m.fx, m.py, m.fy}},
        {"level_search_multi", level_multi, {m.px, m.fx, m.py, m.fy}},
        {"level_search_polish", polish, {m.px, m.fx, m.py, m.fy, A, bv}},
        {"drive_optimize", optimizer, {kind, m.px, m.fx, m.py, m.fy, starts_name, starts}},
    };
    for (const auto& n : normal) {
        // Only the shape is checked, one result of eight values: the stream has moved on since it
        // was seeded.
        const outcome o = call(n.plugin, 1, n.args, n.what);
        expect(!o.failed && o.results.size() == 1 && o.results[0].size() == 8,
               std::string(n.what) + " after its failures");
    }

    // The properties helper loads the plug-in beside it.
    standin_plugin* properties = load("drivefit_properties");
    mxArray* name = mxCreateString("level_search");
    mxArray* plhs[1] = {};
    char id[256] = "";
    int left_over = 0;
    // Called directly, not through call(), which would destroy the returned struct before its
    // field could be looked up.
    const int failed = standin_call(properties, 1, plhs, 1, const_cast<const mxArray**>(&name), id, sizeof id, &left_over);
    // After a failure plhs[0] may be null, so failed is tested first.
    expect(!failed && mxGetFieldNumber(plhs[0], "EntryPoints") >= 0,
           std::string("drivefit_properties(\"level_search\"): ") + (failed ? id : "no EntryPoints"));
    if (!failed) mxDestroyArray(plhs[0]);
    mxDestroyArray(name);

    for (standin_plugin* p : {level, angle, level_multi, angle_multi, optimizer, polish, properties})
        standin_unload(p);
    // Every array the driver made since the baseline must be listed here, or the count below comes
    // out too high.
    for (mxArray* x : {x0, ampl, p0, A, bv, x0_out, x0_fraction, py_column, bv_infeasible, kind,
                       starts_name, starts, no_kind})
        mxDestroyArray(x);
    expect(standin_live_arrays() == arrays_at_start, "every array made in the calls was released");
    std::printf("%s\n", failures == 0 ? "all plug-in calls as expected" : "some plug-in calls failed");
    return failures == 0 ? 0 : 1;
}
