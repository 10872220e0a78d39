// Four short phase anneals at amplitude 10 from random starts; the phases of
// the one that ends with the least cost are kept.
#pragma once

#include "core/force_model.hpp"
#include "host/host.hpp"

namespace drivefit {

// angle_search_multi: each start draws rand(8, 1) by name, starts from the
// phases floor(16 U) and runs the short schedule; phases_out receives the
// eight final phases (integers 0 ... 15) of the best start, NaN costs
// ignored. The context is the root state itself, as in anneal_phases.
void anneal_phases_multistart(const call_context& root, const force_stack* px,
                              const target_vector* fx, const force_stack* py,
                              const target_vector* fy, double* phases_out);

}  // namespace drivefit
