/*
 * Runs an unconstrained simplex search over transformed variables so that its result keeps to
 * bounds and linear inequalities. fminsearchcon refuses an infeasible start, gathers bounds, rows
 * and model in one constraint_params on its stack, and hands fminsearch a pointer to it. Each
 * evaluation comes back through intrafun_of, maps t to x, tests the rows and only then asks the
 * reduced model for a value. The best t passes through the same mapping once more to become the
 * result.
 */
#include "refine/fminsearchcon.hpp"

#include <cmath>
#include <limits>

#include "refine/constraint_settings.hpp"
#include "refine/fminsearch.hpp"
#include "refine/nan_ignoring.hpp"
#include "refine/polish_sites.hpp"
#include "refine/refine_kernels.hpp"
#include "refine/reduced_objective.hpp"

namespace drivefit {

namespace {

constexpr constraint_settings settings = constraint_constants;

// The class of a variable is its entry truncated to an integer; an entry
// beyond the integers (NaN, Inf) is a class without meaning.
int bound_class_of(double entry)
{
    // Written as a negated range test so that NaN fails it too. The limits are those of values
    // whose truncation fits an int: 2147483647.5 passes and gives 2147483647. The -1 lands in
    // xtransform's default case.
    if (!(entry > -2147483649.0 && entry < 2147483648.0)) return -1;
    return static_cast<int>(entry);
}

void poll_interrupt(const call_context& ctx)
{
    if (interrupt_requested()) break_check(ctx);
}

// A variable bounded on both sides, through a sine. Rounding may not take
// the value outside [lower, upper].
double both_bounds_value(double t, double lower)
{
    // The sine is first brought to s in [0, 1], so any finite t is allowed. With lower = -4 and
    // upper = 20, t = 0 gives s = 0.5 and v = 0.5 * 24 - 4 = 8.
    const double upper = settings.upper_bound;
    const double s = (std::sin(t) + 1.0) / 2.0;
    const double v = s * (upper - lower) + lower;
    return nan_ignoring_max(lower, nan_ignoring_min(upper, v));
}

double intrafun_of(const call_context& ctx, const simplex_point& t, const void* params)
{
    // The data pointer carries no type, so it must be the constraint_params that fminsearchcon put
    // in the simplex_objective.
    return intrafun(ctx, t, *static_cast<const constraint_params*>(params));
}

[[noreturn]] void raise_infeasible_start(const call_context& ctx)
{
    host_array* message = create_char_row(infeasible_start_message);
    call_host_function(ctx, 0, nullptr, 1, &message, "error", polish_positions::infeasible_start);
    // The host's "error" does not return; should a host's ever do, the start
    // is still refused.
    raise_error(ctx, "", {msg_text(infeasible_start_message)});
}

}  // namespace

bool violates_rows(const difference_vector& x, const double* A, const double* b)
{
    bool violated = false;
    for (int i = 0; i < constraint_count; ++i) {
        double s = 0.0;
        for (int j = 0; j < difference_count; ++j) s = s + x[j] * A[i + constraint_count * j];
        if (s > b[i]) violated = true;
    }
    return violated;
}

constraint_rows constraint_rows_of(const double* A, const double* b)
{
    // Source columns are 57 apart and target columns padded_constraint_count apart, so the copy
    // goes entry by entry. A padding row sums to 0, or to NaN for a non-finite x, and neither
    // exceeds its 0 in b, so padding never reports a violation.
    constexpr int padded = padded_constraint_count;
    constraint_rows rows;
    rows.A.fill(0.0);
    rows.b.fill(0.0);
    for (int j = 0; j < difference_count; ++j)
        for (int i = 0; i < constraint_count; ++i) rows.A[i + padded * j] = A[i + constraint_count * j];
    for (int i = 0; i < constraint_count; ++i) rows.b[i] = b[i];
    return rows;
}

bool violates_rows(const difference_vector& x, const constraint_rows& rows)
{
    // The kernel table is chosen on the first call and kept for all later ones.
    static const refine_kernels& kernels = refine_kernels_for(best_simd_path());
    return kernels.violates_rows(x.data(), rows.A.data(), rows.b.data());
}

void xtransform(const call_context& ctx, const difference_vector& t, const double* lower_bounds,
                const double* bound_class, difference_vector& x)
{
    const double upper = settings.upper_bound;
    x.fill(0.0);
    // Classes 4 and default take no value, so k can fall behind i: with classes 3, 4, 3 the third
    // variable reads t[1], not t[2].
    std::int32_t k = 1;  // the next transformed value
    for (int i = 0; i < difference_count; ++i) {
        const double lower = lower_bounds[i];
        const auto next = [&] { return t[bounds_check(ctx, k++, 1, difference_count, polish_positions::transformed) - 1]; };
        switch (bound_class_of(bound_class[i])) {
        case 0:
            x[i] = next();
            break;
        case 1: {
            const double v = next();
            // The square keeps x on the allowed side for either sign of v: lower = 2 and v = -3
            // give 11.
            x[i] = lower + v * v;
            break;
        }
        case 2: {
            const double v = next();
            x[i] = upper - v * v;
            break;
        }
        case 3:
            x[i] = both_bounds_value(next(), lower);
            break;
        case 4:
            x[i] = lower;
            break;
        default:
            x[i] = 0.0;
            break;
        }
        poll_interrupt(ctx);
    }
}

void xtransform_both_bounds(const call_context& ctx, const difference_vector& t,
                            const double* lower_bounds, difference_vector& x)
{
    // Every variable takes a value here, so t and x share one index and no counter is needed.
    for (int i = 0; i < difference_count; ++i) x[i] = both_bounds_value(t[i], lower_bounds[i]);
    poll_interrupt(ctx);
}

difference_vector transform_start(const call_context& ctx, const difference_vector& x0,
                                  const double* lower_bounds)
{
    const double upper = settings.upper_bound;
    difference_vector x0u;
    for (int j = 0; j < difference_count; ++j) {
        const double lower = lower_bounds[j];
        if (lower >= x0[j]) {
            // The sine of -pi/2 is -1, which maps back to the lower bound; a start below it is
            // thereby moved onto it.
            x0u[j] = -settings.half_pi;
        } else if (x0[j] >= upper) {
            x0u[j] = settings.half_pi;
        } else {
            // Inverts both_bounds_value: lower = 0, upper = 20 and x0 = 15 give q = 0.5, whose
            // asin maps back to 15. The clamp keeps rounding from pushing asin out of its domain.
            // The added period leaves x unchanged but keeps t away from 0, so fminsearch steps it
            // by start_scale.
            const double q = ((x0[j] - lower) * 2.0) / (upper - lower) - 1.0;
            x0u[j] = std::asin(nan_ignoring_max(-1.0, nan_ignoring_min(1.0, q))) + settings.two_pi;
        }
        poll_interrupt(ctx);
    }
    return x0u;
}

double intrafun(const call_context& ctx, const difference_vector& t, const constraint_params& params)
{
    difference_vector x;
    if (params.both_bounds)
        xtransform_both_bounds(ctx, t, params.lower_bounds.data(), x);
    else
        xtransform(ctx, t, params.lower_bounds.data(), params.bound_class.data(), x);
    // +Inf never beats a finite value in fminsearch's comparisons, so such a point cannot displace
    // a finite vertex in a trial step.
    if (violates_rows(x, params.rows)) return std::numeric_limits<double>::infinity();
    return obj_diff2_persistent(ctx, *params.model, x);
}

void fminsearchcon(const call_context& ctx, const reduced_model& model,
                   const difference_vector& x0, const std::int8_t* lower_bounds, const double* A, const double* b,
                   difference_vector& result)
{
    if (violates_rows(x0, A, b)) raise_infeasible_start(ctx);

    constraint_params params;
    params.model = &model;
    for (int j = 0; j < difference_count; ++j) params.lower_bounds[j] = static_cast<double>(lower_bounds[j]);
    params.rows = constraint_rows_of(A, b);
    for (int j = 0; j < difference_count; ++j) {
        params.bound_class[j] = settings.both_bounds_class;
        poll_interrupt(ctx);
    }
    params.both_bounds = true;
    for (int j = 0; j < difference_count; ++j)
        params.both_bounds = params.both_bounds && bound_class_of(params.bound_class[j]) == 3;

    simplex_point t = transform_start(ctx, x0, params.lower_bounds.data());
    fminsearch(ctx, t, simplex_objective{intrafun_of, &params});
    // The search left its best vertex in t, still in transformed variables.
    xtransform(ctx, t, params.lower_bounds.data(), params.bound_class.data(), result);
}

}  // namespace drivefit
