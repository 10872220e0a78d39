// A test-only plug-in that sets the interpreter's signal records the way a
// signal leaves them and then runs the host's break checks:
//   interrupt_probe("other signal")  the flag of some other signal (a child
//                                    process ending): the checks must serve
//                                    it and go on; returns 1
//   interrupt_probe("late count")    Ctrl-C whose flag a check has already
//                                    taken before Octave counted it: the
//                                    next check must still end the call as
//                                    Ctrl-C does
#include <string>

#include "mex/gateway.hpp"
#include "quit.h"

using namespace drivefit;

namespace {

// The checks a search makes after each bead.
void checks(const call_context& ctx)
{
    for (int bead = 0; bead < 3; ++bead)
        if (interrupt_requested()) break_check(ctx);
}

void argument_layer(const call_context& ctx, const mxArray* const* args, mxArray** slots)
{
    char* text = mxArrayToString(args[0]);
    const std::string mode = text ? text : "";
    mxFree(text);
    if (mode == "other signal") {
        octave_signal_caught = 1;
    } else if (mode == "late count") {
        octave_signal_caught = 0;
        octave_interrupt_state = 1;
    } else {
        raise_error(ctx, "drivefit:probeMode", {msg_text(mode)});
    }
    checks(ctx);
    slots[0] = mxCreateDoubleScalar(interrupt_requested() ? 0.0 : 1.0);
}

const gateway::plugin probe_plugin = {"interrupt_probe", 1, 1, argument_layer, nullptr, nullptr};

}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    gateway::run(probe_plugin, nlhs, plhs, nrhs, prhs);
}
