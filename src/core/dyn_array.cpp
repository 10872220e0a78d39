/*
 * Creates, grows, re-points and frees array headers whose data block is either owned or borrowed.
 * Creation leaves data null with capacity 0; a later growth allocates a block, or a view borrows
 * one. Whichever sets data also sets owns_data, which release and growth consult before freeing.
 */
#include "core/dyn_array.hpp"

#include <cstring>

namespace drivefit {

namespace {
void release_routine_of(void** handle) { dyn_array_release(reinterpret_cast<dyn_array**>(handle)); }
}  // namespace

void dyn_array_create(const call_context& ctx, dyn_array** handle, std::int32_t num_dims,
                      const error_site& site, bool register_for_release)
{
    *handle = static_cast<dyn_array*>(scratch_malloc(sizeof(dyn_array)));
    if (!*handle) raise_allocation_error(ctx, site);
    dyn_array* a = *handle;
    // Set before registration because release reads them, and the extents allocation below may
    // already raise.
    a->data = nullptr;
    a->size = nullptr;
    a->owns_data = false;  // nothing to free until storage exists
    if (register_for_release)
        push_release(ctx, reinterpret_cast<void**>(handle), release_routine_of);
    a->num_dims = num_dims;
    a->size = static_cast<std::int32_t*>(
        scratch_malloc(sizeof(std::int32_t) * static_cast<std::size_t>(num_dims)));
    if (!a->size) raise_allocation_error(ctx, site);
    a->allocated = 0;
    a->owns_data = true;
    for (std::int32_t i = 0; i < num_dims; ++i) a->size[i] = 0;
}

void dyn_array_release(dyn_array** handle)
{
    dyn_array* a = *handle;
    if (!a) return;
    if (a->data && a->owns_data) scratch_free(a->data);
    scratch_free(a->size);
    scratch_free(a);
    *handle = nullptr;
}

void dyn_array_ensure_capacity(const call_context& ctx, dyn_array* a, std::int32_t old_count,
                               std::size_t element_size, const error_site& site)
{
    std::uint32_t n = 1;
    for (std::int32_t i = 0; i < a->num_dims; ++i)
        n = size_mul(ctx, n, static_cast<std::uint32_t>(a->size[i]));
    // A zero extent makes n 0 and returns here, so data may still be null afterwards.
    if (n <= static_cast<std::uint32_t>(a->allocated)) return;

    // With 16 allocated and extents 5 x 8, n is 40 and capacity goes 16, 32, 64.
    std::uint32_t capacity = a->allocated < 16 ? 16u : static_cast<std::uint32_t>(a->allocated);
    while (capacity < n) capacity = size_mul(ctx, capacity, 2);
    // The record keeps a signed 32-bit capacity.
    if (capacity > 0x7FFFFFFFu) raise_size_overflow(ctx);

    void* storage = scratch_calloc(capacity, element_size);
    if (!storage) raise_allocation_error(ctx, site);
    // A view that grows copies its borrowed elements and becomes an owner; the lender's block
    // stays. old_count must fit both blocks.
    if (a->data) {
        std::memcpy(storage, a->data, static_cast<std::size_t>(old_count) * element_size);
        if (a->owns_data) scratch_free(a->data);
    }
    a->data = storage;
    a->allocated = static_cast<std::int32_t>(capacity);
    a->owns_data = true;
}

void dyn_array_view(const call_context& ctx, dyn_array* a, const double* data,
                    const std::int32_t* extents)
{
    // In 64 bits, 70000 x 40000 gives 2800000000 and raises instead of wrapping.
    std::int64_t count = 1;
    for (std::int32_t i = 0; i < a->num_dims; ++i) {
        a->size[i] = extents[i];
        count *= extents[i];
        if (count > 0x7FFFFFFF) raise_size_overflow(ctx);
    }
    // Freed after the loop, so an overflow error leaves the old block attached.
    if (a->data && a->owns_data) scratch_free(a->data);
    a->data = const_cast<double*>(data);
    a->allocated = static_cast<std::int32_t>(count);
    a->owns_data = false;
}

}  // namespace drivefit
