#include "refine/reduced_objective.hpp"

#include "core/simd_path.hpp"
#include "refine/polish_sites.hpp"
#include "refine/reduced_objective_constants.hpp"
#include "refine/refine_kernels.hpp"

namespace drivefit {

namespace {

constexpr int reduced = difference_count;

// x' Q x for Q = stack(k, :, :): per column l the column's products summed
// in row order, then the columns weighted by x(l) in column order.
double reduced_force(const dyn_array* stack, std::int32_t k, const difference_vector& x)
{
    const double* q = doubles(stack);
    const std::int64_t rows = stack->size[0];
    const std::int64_t mid = stack->size[1];
    double s = 0.0;
    for (int l = 0; l < reduced; ++l) {
        double t = 0.0;
        for (int i = 0; i < reduced; ++i) t = t + x[i] * q[(k - 1) + rows * (i + mid * l)];
        s = s + t * x[l];
    }
    return s;
}

// The bounds check itself only when it fails: the same check, the same error.
inline void check_bead(const call_context& ctx, std::int32_t b, std::int32_t extent,
                       const bounds_site& site)
{
    if (b > extent) bounds_check(ctx, b, 1, extent, site);
}

// The beads that every stored array holds: up to there no check can fail.
std::int32_t beads_held(const reduced_model& model)
{
    std::int32_t held = model.fx()->size[0];
    for (const dyn_array* a : {model.px(), model.py(), model.fy()})
        if (a->size[0] < held) held = a->size[0];
    return held;
}

// The straightforward loop with the forms of four beads at a time. Over the
// beads every array holds it runs without checks and reads the interrupt
// flag every few beads and after the last (a break check raises the same
// error wherever it fires); past them, with every check.
double packed_objective(const call_context& ctx, const reduced_model& model,
                        const double* packed, const difference_vector& x)
{
    constexpr reduced_objective_constants k = reduced_constants;
    constexpr std::int32_t poll_groups = 16;  // groups between two reads of the flag
    static const refine_kernels& kernels = refine_kernels_for(best_simd_path());

    const std::int32_t n = model.fx()->size[0];
    const std::int32_t held = beads_held(model);
    const double* fx = doubles(model.fx());
    const double* fy = doubles(model.fy());
    double f = 0.0;
    double s[2 * group_beads];  // the forms of the group of bead b
    const auto forms_of_group = [&](std::int32_t b) {
        const std::size_t g = static_cast<std::size_t>(b - 1) / group_beads;
        kernels.group_forms(packed + group_entries * g, x.data(), s);
    };
    const auto add_bead = [&](std::int32_t b) {
        const int j = (b - 1) % group_beads;
        const double ex = s[j] - fx[b - 1];
        const double ey = (s[group_beads + j] - k.polish_y_force_offset) - fy[b - 1];
        f = ((ex * ex) * k.objective_scale + f) + (ey * ey) * k.objective_scale;
    };

    std::int32_t b = 1;
    for (std::int32_t g = 1; g <= held / group_beads; ++g, b += group_beads) {
        forms_of_group(b);
        const double* gx = fx + (b - 1);
        const double* gy = fy + (b - 1);
        for (int j = 0; j < group_beads; ++j) {
            const double ex = s[j] - gx[j];
            const double ey = (s[group_beads + j] - k.polish_y_force_offset) - gy[j];
            f = ((ex * ex) * k.objective_scale + f) + (ey * ey) * k.objective_scale;
        }
        if (g % poll_groups == 0 && interrupt_requested()) break_check(ctx);
    }
    if (b <= held) {
        forms_of_group(b);
        while (b <= held) add_bead(b++);
    }
    if (held > 0 && interrupt_requested()) break_check(ctx);
    for (; b <= n; ++b) {
        check_bead(ctx, b, model.px()->size[0], polish_positions::px_saved);
        check_bead(ctx, b, model.fx()->size[0], polish_positions::fx_saved);
        check_bead(ctx, b, model.py()->size[0], polish_positions::py_saved);
        if (b == held + 1 || (b - 1) % group_beads == 0) forms_of_group(b);
        check_bead(ctx, b, model.fy()->size[0], polish_positions::fy_saved);
        add_bead(b);
        if (interrupt_requested()) break_check(ctx);
    }
    return f;
}

}  // namespace

double obj_diff2_persistent(const call_context& ctx, const reduced_model& model,
                            const difference_vector& x)
{
    const double* packed = model.packed_blocks();
    return packed ? packed_objective(ctx, model, packed, x)
                  : obj_diff2_persistent_reference(ctx, model, x);
}

double obj_diff2_persistent_reference(const call_context& ctx, const reduced_model& model,
                                      const difference_vector& x)
{
    constexpr reduced_objective_constants k = reduced_constants;
    const std::int32_t n = model.fx()->size[0];
    const double* fx = doubles(model.fx());
    const double* fy = doubles(model.fy());
    double f = 0.0;
    for (std::int32_t b = 1; b <= n; ++b) {
        bounds_check(ctx, b, 1, model.px()->size[0], polish_positions::px_saved);
        const double sx = reduced_force(model.px(), b, x);
        bounds_check(ctx, b, 1, model.fx()->size[0], polish_positions::fx_saved);
        bounds_check(ctx, b, 1, model.py()->size[0], polish_positions::py_saved);
        const double sy = reduced_force(model.py(), b, x);
        bounds_check(ctx, b, 1, model.fy()->size[0], polish_positions::fy_saved);
        const double ex = sx - fx[b - 1];
        const double ey = (sy - k.polish_y_force_offset) - fy[b - 1];
        f = ((ex * ex) * k.objective_scale + f) + (ey * ey) * k.objective_scale;
        if (interrupt_requested()) break_check(ctx);
    }
    return f;
}

}  // namespace drivefit
