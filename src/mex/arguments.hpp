// Argument checks and views of the argument layers: class double, real, not
// sparse, the declared sizes; views over the caller's data, never copies.
#pragma once

#include <cstdint>

#include "core/dyn_array.hpp"
#include "host/host.hpp"
#include "host/mex_api.hpp"

namespace drivefit::gateway {

// The four headers of a force model: created in the order Px, Fx, Py, Fy,
// each registered so that an error releases it, and released by the owner in
// the reverse order on the normal path. They only ever view the caller's data.
struct model_headers {
    dyn_array* px = nullptr;
    dyn_array* fx = nullptr;
    dyn_array* py = nullptr;
    dyn_array* fy = nullptr;

    void create(const call_context& ctx, const error_site& site);
    void release();
};

// A real double scalar.
double scalar_argument(const call_context& ctx, const input_id& id, const mxArray* a);

// A column of exactly n doubles, used in place.
const double* fixed_vector_argument(const call_context& ctx, const input_id& id,
                                    const mxArray* a, std::int32_t n);

// A rows x cols matrix of doubles, column-major, used in place.
const double* fixed_matrix_argument(const call_context& ctx, const input_id& id,
                                    const mxArray* a, std::int32_t rows, std::int32_t cols);

// An n x 1 column (any n >= 0, or the empty 0 x 0) viewed through header.
void view_target_vector(const call_context& ctx, const input_id& id, const mxArray* a,
                        dyn_array* header);

// An N x 16 x 16 stack viewed through header. With variable_rows the second
// extent may be anything from 0 to 16.
void view_force_stack(const call_context& ctx, const input_id& id, const mxArray* a,
                      dyn_array* header, bool variable_rows = false);

// A sequence of frames: the targets, N x T (one column a frame), and the
// stacks, N x 16 x 16 for all frames or N x 16 x 16 x T (one a frame).
struct frame_extents {
    std::int32_t beads = 0;
    std::int32_t frames = 0;
};

// N x T targets, used in place.
const double* frame_targets_argument(const call_context& ctx, const input_id& id, const mxArray* a,
                                     frame_extents& extents);

// N x 16 x 16 (stacks_per_frame false) or N x 16 x 16 x T stacks, used in place.
const double* frame_stacks_argument(const call_context& ctx, const input_id& id, const mxArray* a,
                                    frame_extents& extents, bool& stacks_per_frame);

// An 8 x 1 result array that takes over buf (from mxMalloc).
mxArray* column_result(double* buf, int n);

}  // namespace drivefit::gateway
