// The column-major array every plug-in exchanges its data in: a view over
// the caller's data or an owned, growable block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.hpp"

namespace drivefit {

struct dyn_array {
    void* data;            // null for a new array
    std::int32_t* size;    // num_dims extents
    std::int32_t allocated;
    std::int32_t num_dims;
    bool owns_data;        // releasing also frees data
};

// An N1 x 16 x 16 stack of bead matrices; bead k's matrix is P(k, :, :).
using force_stack = dyn_array;
// N target forces, one per bead.
using target_vector = dyn_array;

// Makes an empty array (all extents 0) and stores it in *handle. When
// register_for_release is set, an error unwinding the call releases it.
void dyn_array_create(const call_context& ctx, dyn_array** handle, std::int32_t num_dims,
                      const error_site& site, bool register_for_release);

// Releases *handle (never data it does not own) and nulls it.
void dyn_array_release(dyn_array** handle);

// After the caller raised the extents: make room for their product, keeping
// the first old_count elements. Capacities run 16, 32, 64, ...
void dyn_array_ensure_capacity(const call_context& ctx, dyn_array* a, std::int32_t old_count,
                               std::size_t element_size, const error_site& site);

// Fills a header as a view over data it does not own (num_dims extents).
void dyn_array_view(const call_context& ctx, dyn_array* a, const double* data,
                    const std::int32_t* extents);

inline const double* doubles(const dyn_array* a) { return static_cast<const double*>(a->data); }
inline double* doubles(dyn_array* a) { return static_cast<double*>(a->data); }

}  // namespace drivefit
