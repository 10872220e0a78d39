/*
 * Checks the interpreter's arguments and hands them on as scalars, pointers or headers over the
 * caller's own memory, so that the code behind can rely on class, shape and 32-bit extents. The
 * checks share real_double and extent, and a mismatch goes to type_error, which words the message
 * with describe and does not return. The pointers and headers copy nothing, so they hold only as
 * long as the argument arrays do. Results go the other way in column_result, which gives a
 * finished buffer to a new array.
 */
#include "mex/arguments.hpp"

#include <string>

#include <drivefit/host_error.hpp>

namespace drivefit::gateway {

namespace {

// Each prefix goes in front of the text so far, so a sparse complex 3x4 matrix reads "complex
// sparse double of size 3x4".
std::string describe(const mxArray* a)
{
    std::string s = mxGetClassName(a);
    if (mxIsSparse(a)) s = "sparse " + s;
    if (mxIsNumeric(a) && mxIsComplex(a)) s = "complex " + s;
    const mwSize n = mxGetNumberOfDimensions(a);
    const mwSize* d = mxGetDimensions(a);
    s += " of size ";
    for (mwSize i = 0; i < n; ++i) s += (i ? "x" : "") + std::to_string(d[i]);
    return s;
}

[[noreturn]] void type_error(const call_context& ctx, const input_id& id, const mxArray* a,
                             const char* expected)
{
    const std::string got = describe(a);
    raise_error(ctx, error_id::type_mismatch,
                {msg_text(id.name), msg_text(expected), msg_text(got)});
}

bool real_double(const mxArray* a)
{
    return mxIsDouble(a) && !mxIsSparse(a) && !mxIsComplex(a);
}

// Dimensions past the stored ones count as 1, so asking a three-dimensional array for its fourth
// extent gives 1 instead of reading beyond the dimension list.
mwSize extent(const mxArray* a, mwSize i)
{
    return i < mxGetNumberOfDimensions(a) ? mxGetDimensions(a)[i] : 1;
}

// The caller's data; mxGetPr is non-null even for empty arrays.
const double* data_of(const mxArray* a) { return mxGetPr(a); }

// Extents beyond 32 bits cannot be described by a header. An array without
// elements is empty whatever its first extent: no element is ever read, so
// the largest extent a header holds stands in for a larger one.
std::int32_t checked_extent(const call_context& ctx, const mxArray* a, mwSize n)
{
    constexpr mwSize largest = 0x7FFFFFFF;
    if (n > largest) {
        // A 3000000000x0 array passes and is described as 2147483647 rows, while one with elements
        // raises the overflow error. Without the clamp the cast below would change the value.
        if (mxGetNumberOfElements(a) != 0) raise_size_overflow(ctx);
        n = largest;
    }
    return static_cast<std::int32_t>(n);
}

}  // namespace

void model_headers::create(const call_context& ctx, const error_site& site)
{
    dyn_array_create(ctx, &px, 3, site, true);
    dyn_array_create(ctx, &fx, 1, site, true);
    dyn_array_create(ctx, &py, 3, site, true);
    dyn_array_create(ctx, &fy, 1, site, true);
}

void model_headers::release()
{
    dyn_array_release(&fy);
    dyn_array_release(&py);
    dyn_array_release(&fx);
    dyn_array_release(&px);
}

double scalar_argument(const call_context& ctx, const input_id& id, const mxArray* a)
{
    // The 1x1 test comes before the read of element 0, so an empty array ends in the error and is
    // not read.
    if (!real_double(a) || mxGetNumberOfDimensions(a) != 2 || extent(a, 0) != 1 ||
        extent(a, 1) != 1)
        type_error(ctx, id, a, "a real double scalar");
    return data_of(a)[0];
}

const double* fixed_vector_argument(const call_context& ctx, const input_id& id,
                                    const mxArray* a, std::int32_t n)
{
    const std::string expected =
        "a real double column of " + std::to_string(n) + " elements (" + std::to_string(n) + "x1)";
    if (!real_double(a) || mxGetNumberOfDimensions(a) != 2 ||
        extent(a, 0) != static_cast<mwSize>(n) || extent(a, 1) != 1)
        type_error(ctx, id, a, expected.c_str());
    return data_of(a);
}

const double* fixed_matrix_argument(const call_context& ctx, const input_id& id,
                                    const mxArray* a, std::int32_t rows, std::int32_t cols)
{
    const std::string expected = "a real double array of size " + std::to_string(rows) + "x" +
                                 std::to_string(cols);
    if (!real_double(a) || mxGetNumberOfDimensions(a) != 2 ||
        extent(a, 0) != static_cast<mwSize>(rows) || extent(a, 1) != static_cast<mwSize>(cols))
        type_error(ctx, id, a, expected.c_str());
    return data_of(a);
}

void view_target_vector(const call_context& ctx, const input_id& id, const mxArray* a,
                        dyn_array* header)
{
    // A 0x1 array passes the first test and a 0x0 one the second; both give n = 0. A 1xN row with
    // N above 1 is refused, not transposed.
    const bool column = mxGetNumberOfDimensions(a) == 2 &&
                        (extent(a, 1) == 1 || (extent(a, 0) == 0 && extent(a, 1) == 0));
    if (!real_double(a) || !column) type_error(ctx, id, a, "a real double column (Nx1)");
    const std::int32_t n = checked_extent(ctx, a, extent(a, 0));
    dyn_array_view(ctx, header, data_of(a), &n);
}

void view_force_stack(const call_context& ctx, const input_id& id, const mxArray* a,
                      dyn_array* header, bool variable_rows)
{
    const char* expected = variable_rows ? "a real double array of size Nx(0 to 16)x16"
                                         : "a real double array of size Nx16x16";
    // The interpreter drops trailing dimensions of 1, but the last extent here must be 16, so a
    // valid stack has exactly three dimensions even when N is 0 or 1.
    const bool shape = mxGetNumberOfDimensions(a) == 3 &&
                       (variable_rows ? extent(a, 1) <= 16 : extent(a, 1) == 16) &&
                       extent(a, 2) == 16;
    if (!real_double(a) || !shape) type_error(ctx, id, a, expected);
    // Only the first extent can be too large for 32 bits: the shape test has already held the
    // second to 16 at most.
    const std::int32_t extents[3] = {checked_extent(ctx, a, extent(a, 0)),
                                     static_cast<std::int32_t>(extent(a, 1)), 16};
    dyn_array_view(ctx, header, data_of(a), extents);
}

const double* frame_targets_argument(const call_context& ctx, const input_id& id, const mxArray* a,
                                     frame_extents& extents)
{
    if (!real_double(a) || mxGetNumberOfDimensions(a) != 2)
        type_error(ctx, id, a, "a real double matrix of one column a frame (NxT)");
    extents = {checked_extent(ctx, a, extent(a, 0)), checked_extent(ctx, a, extent(a, 1))};
    return data_of(a);
}

const double* frame_stacks_argument(const call_context& ctx, const input_id& id, const mxArray* a,
                                    frame_extents& extents, bool& stacks_per_frame)
{
    const mwSize dims = mxGetNumberOfDimensions(a);
    const bool shape = (dims == 3 || dims == 4) && extent(a, 1) == 16 && extent(a, 2) == 16;
    if (!real_double(a) || !shape)
        type_error(ctx, id, a, "a real double array of size Nx16x16 or Nx16x16xT");
    // A sequence of one frame loses its trailing dimension and arrives as Nx16x16. It then counts
    // as a stack shared by all frames, which for one frame is the same data, and extent(a, 3)
    // gives 1.
    stacks_per_frame = dims == 4;
    extents = {checked_extent(ctx, a, extent(a, 0)), checked_extent(ctx, a, extent(a, 3))};
    return data_of(a);
}

// The array starts as 0x0 so that nothing is allocated for elements, then its data pointer is
// swapped for buf and the sizes are set to match. buf must hold at least n doubles, and from here
// on the array owns it, so the caller must not free it.
mxArray* column_result(double* buf, int n)
{
    mxArray* a = mxCreateDoubleMatrix(0, 0, mxREAL);
    mxFree(mxGetData(a));
    mxSetData(a, buf);
    mxSetM(a, static_cast<mwSize>(n));
    mxSetN(a, 1);
    return a;
}

}  // namespace drivefit::gateway
