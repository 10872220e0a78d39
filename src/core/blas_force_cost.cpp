#include "core/blas_force_cost.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/packed_model.hpp"

// The integers of the linked BLAS, measured when the build is configured
// (cmake/ReferenceBlas.cmake).
#if DRIVEFIT_BLAS_INT_BITS == 32
using blas_int = std::int32_t;
#elif DRIVEFIT_BLAS_INT_BITS == 64
using blas_int = std::int64_t;
#else
#error "DRIVEFIT_BLAS_INT_BITS must be the integer width of the linked BLAS (32 or 64)"
#endif

// Fortran's dgemm. The two trailing lengths are the hidden lengths of the
// character arguments that gfortran's calling convention passes; a BLAS
// written in C ignores them.
extern "C" void dgemm_(const char* transa, const char* transb, const blas_int* m,
                       const blas_int* n, const blas_int* k, const double* alpha,
                       const double* a, const blas_int* lda, const double* b,
                       const blas_int* ldb, const double* beta, double* c,
                       const blas_int* ldc, std::size_t transa_length,
                       std::size_t transb_length);

namespace {
// The index of the first argument the BLAS refused, 0 while none was.
thread_local int refused_blas_argument = 0;
}  // namespace

// The BLAS reports an argument it refuses here instead of printing it and
// stopping. Defined here, the library's own version (which also cannot go
// into a shared object) is never linked.
extern "C" void xerbla_(const char*, const blas_int* info, std::size_t)
{
    refused_blas_argument = static_cast<int>(*info);
}

namespace drivefit {

namespace {

// Errors of a matrix product are reported by the host's product helper.
constexpr const char* helper = "eml_mtimes_helper";
constexpr call_site helper_call{21, helper, nullptr};

struct product_error {
    const char* identifier;
    error_site message_at;
    error_site error_at;
};

constexpr product_error scalar_expansion{"Coder:toolbox:mtimes_noDynamicScalarExpansion",
                                         {99, 13, helper, nullptr},
                                         {98, 23, helper, nullptr}};
constexpr product_error inner_dimensions{"Coder:MATLAB:innerdim",
                                         {104, 13, helper, nullptr},
                                         {103, 23, helper, nullptr}};

// The identifier becomes a message, and the message an error, through the
// host functions of those names; "error" does not return.
[[noreturn]] void raise_product_error(const call_context& ctx, const product_error& e)
{
    const call_context inner = nested(ctx, helper_call);
    host_array* identifier = create_char_row(e.identifier);
    host_array* message = nullptr;
    call_host_function(inner, 1, &message, 1, &identifier, "message", e.message_at);
    call_host_function(inner, 0, nullptr, 1, &message, "error", e.error_at);
    raise_error_at(inner, e.error_at, e.identifier);  // a host whose "error" returned
}

// A product whose inner extents differ: scalar operands get their own error.
[[noreturn]] void raise_mismatch(const call_context& ctx, bool operand_is_scalar)
{
    raise_product_error(ctx, operand_is_scalar ? scalar_expansion : inner_dimensions);
}

// Bead k's y-matrix P_y(k, :, :), gathered column-major, with its singleton
// dimensions dropped: s x 16, or a 16 x 1 column when s = 1.
struct y_slice {
    double m[drive_length * drive_length];
    int rows;
    int cols;
};

void gather_y_slice(const force_stack* py, std::int32_t k, y_slice& slice)
{
    const double* data = doubles(py);
    const std::int64_t beads = py->size[0];
    const std::int32_t s = py->size[1];
    const std::int32_t t = py->size[2];
    // 1 x s x t without its singletons; a 1 x 1 x 1 slice stays a scalar.
    slice.rows = s == 1 ? t : s;
    slice.cols = s == 1 || t == 1 ? 1 : t;
    if (slice.rows != drive_length || slice.cols > drive_length) return;  // refused below
    for (std::int32_t j = 0; j < t; ++j)
        for (std::int32_t i = 0; i < s; ++i)
            slice.m[i + s * j] = data[(k - 1) + beads * (i + static_cast<std::int64_t>(s) * j)];
}

// w = u'M, 1 x cols, from a cleared w by dgemm.
void row_product(const call_context& ctx, const drive_vector& u, const y_slice& slice,
                 double* w)
{
    if (slice.rows != drive_length)
        raise_mismatch(ctx, slice.rows == 1 && slice.cols == 1);
    // A slice wider than the drive vector fails the column product anyway; it
    // is refused here, before it could overrun the row.
    if (slice.cols > drive_length) raise_mismatch(ctx, false);

    for (int j = 0; j < slice.cols; ++j) w[j] = 0.0;
    const blas_int m = 1;
    const blas_int n = slice.cols;
    const blas_int k = drive_length;
    const blas_int lda = 1;
    const blas_int ldb = drive_length;
    const blas_int ldc = 1;
    const double alpha = 1.0;
    const double beta = 0.0;
    dgemm_("N", "N", &m, &n, &k, &alpha, u.data(), &lda, slice.m, &ldb, &beta, w, &ldc, 1, 1);
    if (refused_blas_argument != 0) {
        const int refused = refused_blas_argument;
        refused_blas_argument = 0;
        raise_error(ctx, "drivefit:blasArgument", {msg_text("dgemm"), msg_int(refused)});
    }
}

// f = w u, summed in index order.
double column_product(const call_context& ctx, const drive_vector& u, const y_slice& slice,
                      const double* w)
{
    if (slice.cols != drive_length) raise_mismatch(ctx, slice.cols == 1);
    double f = 0.0;
    for (int i = 0; i < slice.cols; ++i) f = f + u[i] * w[i];
    return f;
}

bool is_finite(const drive_vector& u)
{
    for (double v : u)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

double blas_force_cost(const call_context& ctx, const drive_vector& u, const force_model& model,
                       double y_offset, const cost_sites& sites)
{
#if defined(DRIVEFIT_BLAS_IN_INDEX_ORDER)
    // The linked BLAS adds its products in index order, as the packed kernels
    // do: for a finite drive vector (the multistart's amplitudes always are)
    // they give this routine's bits, checks and errors.
    if (model.packed && is_finite(u))
        return model.packed->cost(ctx, u, y_offset, sites,
                                  packed_model::check_order::py_px_fx_fy);
#endif
    const std::int32_t n = bead_count(model);
    y_slice slice;
    double w[drive_length];
    double e = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) {
        bounds_check(ctx, k, 1, model.py->size[0], sites.py);
        gather_y_slice(model.py, k, slice);
        row_product(ctx, u, slice, w);
        bounds_check(ctx, k, 1, model.px->size[0], sites.px);
        const double fx = bead_force(model.px, k, u);
        bounds_check(ctx, k, 1, model.fx->size[0], sites.fx);
        const double ex = (fx - doubles(model.fx)[k - 1]) * cost_scale;
        const double fy = column_product(ctx, u, slice, w);
        bounds_check(ctx, k, 1, model.fy->size[0], sites.fy);
        const double ey = ((fy - y_offset) - doubles(model.fy)[k - 1]) * cost_scale;
        e = (e + ex * ex) + ey * ey;
        if (interrupt_requested()) break_check(ctx);
    }
    return e;
}

}  // namespace drivefit
