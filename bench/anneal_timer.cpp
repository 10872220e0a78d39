// anneal_timer(start, Px, Fx, Py, Fy, runs): seconds per level_search
// annealer run, timed inside the interpreter without the gateway or the
// interpreter's stream (the standalone host's stream goes on from run to
// run). bench/time_plugins.m sets it against whole level_search calls: the
// difference is the time a call spends outside the annealer. With runs = 0
// it does next to nothing: the interpreter's own cost of such a call.
#include <chrono>
#include <vector>

#include "anneal/anneal_amplitudes.hpp"
#include "mex.h"
#include "core/dyn_array.hpp"
#include "host/standalone_host.hpp"

using namespace drivefit;

namespace {

// A view over an argument's data, as the gateways make them.
struct argument_view {
    std::vector<std::int32_t> extents;
    dyn_array header{};

    explicit argument_view(const mxArray* a)
    {
        const mwSize n = mxGetNumberOfDimensions(a);
        const mwSize* d = mxGetDimensions(a);
        extents.assign(d, d + n);
        if (n == 2 && extents[1] == 1) extents.pop_back();  // a column: a target vector
        header.data = mxGetPr(a);
        header.size = extents.data();
        header.num_dims = static_cast<std::int32_t>(extents.size());
        header.allocated = static_cast<std::int32_t>(mxGetNumberOfElements(a));
        header.owns_data = false;
    }
};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != 6) mexErrMsgIdAndTxt("anneal_timer:arguments", "anneal_timer(start, Px, Fx, Py, Fy, runs)");
    const double* start = mxGetPr(prhs[0]);
    const argument_view px(prhs[1]), fx(prhs[2]), py(prhs[3]), fy(prhs[4]);
    const int runs = static_cast<int>(mxGetScalar(prhs[5]));
    double amplitudes[8];
    double cost = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        standalone::call_scope call;
        anneal_amplitudes(call.context(), start, &px.header, &fx.header, &py.header,
                          &fy.header, amplitudes, &cost);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    plhs[0] = mxCreateDoubleScalar(runs > 0 ? seconds / runs : 0.0);
    if (nlhs > 1) plhs[1] = mxCreateDoubleScalar(cost);
}
