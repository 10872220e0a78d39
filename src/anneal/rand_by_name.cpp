/*
 * Fills a buffer with uniforms, taking them from the built-in stream when it can and otherwise
 * from a checked call of the host function.
 */
#include "anneal/rand_by_name.hpp"

#include "anneal/anneal_phases_sites.hpp"

namespace drivefit {

void draw_by_name(const call_context& ctx, const rand_request& request, double* out)
{
    const std::int32_t count = request.rows * request.cols;
    if (draw_builtin_rand(ctx, count, out)) return;

    // Opened only after the built-in path has returned, so that path adds no frame for rand.
    const call_site_frame frame(ctx, phase_positions::rand_call);
    host_array* arguments[2] = {nullptr, nullptr};
    int argument_count = 0;
    if (request.with_arguments) {
        arguments[0] = create_double_scalar(request.rows);
        arguments[1] = create_double_scalar(request.cols);
        argument_count = 2;
    }
    owned_host_array result;  // destroyed however the draw ends
    call_host_function(ctx, 1, result.slot(), argument_count, arguments, "rand",
                       phase_positions::rand_error);

    // The check has to come before the copy, which reads count values without looking at the
    // array's size: rand_row(8) expects 1 by 8 and copies 8.
    if (request.with_arguments)
        check_double_array(ctx, phase_positions::rand_result, result.get(), {request.rows, request.cols});
    else
        check_double_array(ctx, phase_positions::rand_result, result.get(), {});

    const double* values = array_data(result.get());
    for (std::int32_t i = 0; i < count; ++i) out[i] = values[i];
}

}  // namespace drivefit
