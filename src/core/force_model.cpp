/*
 * Evaluates the drive's quadratic form for each bead and sums the scaled, squared misses against
 * the targets. force_cost hands over to the packed model when there is one; otherwise the
 * reference loop calls bead_force twice per bead, x then y. Separately, level_amplitude turns a
 * level index into an amplitude.
 */
#include "core/force_model.hpp"

#include <cmath>

#include "core/packed_model.hpp"

namespace drivefit {

double bead_force(const force_stack* p, std::int32_t k, const drive_vector& u)
{
    const double* data = doubles(p);
    const std::int64_t rows = p->size[0];
    const std::int64_t mid = p->size[1];

    // Gathering the slice makes the products run over contiguous memory.
    double m[drive_length * drive_length];
    // Beads vary fastest in the stack: with 5 rows, k = 2, r = 3, c = 1 reads element 1 + 5 * (3 +
    // 16) = 96.
    for (int c = 0; c < drive_length; ++c)
        for (int r = 0; r < drive_length; ++r)
            m[r + drive_length * c] = data[(k - 1) + rows * (r + mid * c)];

    double y[drive_length];
    for (int c = 0; c < drive_length; ++c) {
        double sum = 0.0;
        for (int r = 0; r < drive_length; ++r) sum = sum + u[r] * m[r + drive_length * c];
        y[c] = sum;
    }
    double f = 0.0;
    for (int c = 0; c < drive_length; ++c) f = f + u[c] * y[c];
    return f;
}

double force_cost(const call_context& ctx, const drive_vector& u, const force_model& model,
                  double y_offset, const cost_sites& sites)
{
    if (model.packed) return model.packed->cost(ctx, u, y_offset, sites);
    return force_cost_reference(ctx, u, model, y_offset, sites);
}

double force_cost_reference(const call_context& ctx, const drive_vector& u,
                            const force_model& model, double y_offset, const cost_sites& sites)
{
    // The count comes from fx, so a shorter px, py or fy raises at its first missing bead.
    const std::int32_t n = bead_count(model);
    double e = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) {
        bounds_check(ctx, k, 1, model.px->size[0], sites.px);
        const double fx = bead_force(model.px, k, u);
        bounds_check(ctx, k, 1, model.fx->size[0], sites.fx);
        const double ex = (fx - doubles(model.fx)[k - 1]) * cost_scale;
        bounds_check(ctx, k, 1, model.py->size[0], sites.py);
        const double fy = bead_force(model.py, k, u);
        bounds_check(ctx, k, 1, model.fy->size[0], sites.fy);
        const double ey = ((fy - y_offset) - doubles(model.fy)[k - 1]) * cost_scale;
        // This grouping fixes the rounding; adding ex * ex + ey * ey as one term could change the
        // last bits and break equality with the packed kernels.
        e = (e + ex * ex) + ey * ey;
        if (interrupt_requested()) break_check(ctx);
    }
    return e;
}

double level_amplitude(const call_context& ctx, double level_index, const integer_site& isite,
                       const bounds_site& bsite)
{
    const double v = level_index + 1.0;
    // Tested before the cast, which is undefined outside the 32-bit range; NaN fails the test too.
    const bool fits = v >= -2147483648.0 && v <= 2147483647.0;
    if (!fits || v != static_cast<double>(static_cast<std::int32_t>(v))) {
        integer_check(ctx, v, isite);
        // Integral but beyond 32 bits: an index error, not a wrapped cast.
        if (!fits) raise_index_error(ctx, v, 1, level_count, bsite);
    }
    const std::int32_t position = bounds_check(ctx, static_cast<std::int32_t>(v), 1, level_count, bsite);
    // Index 0 gives position 1 and amplitude 1 - 11 = -10; index 20 gives position 21 and
    // amplitude 10.
    return static_cast<double>(position - zero_amplitude_position);
}

}  // namespace drivefit
