#include "anneal/rand_by_name.hpp"

namespace drivefit {

namespace {

// Positions inside the host's rand, as its error reports show them.
constexpr error_site rand_error_site{79, 9, "rand", nullptr};
constexpr call_site rand_call_site{79, "rand", nullptr};
constexpr input_id rand_input{"rand"};

// The array rand returned, destroyed however the draw ends.
struct returned_array {
    host_array* array = nullptr;
    ~returned_array() { destroy_array(array); }
};

}  // namespace

void draw_by_name(const call_context& ctx, const rand_request& request, double* out)
{
    const std::int32_t count = request.rows * request.cols;
    if (draw_builtin_rand(ctx, count, out)) return;

    const call_site_frame frame(ctx, rand_call_site);
    host_array* arguments[2] = {nullptr, nullptr};
    int argument_count = 0;
    if (request.with_arguments) {
        arguments[0] = create_double_scalar(request.rows);
        arguments[1] = create_double_scalar(request.cols);
        argument_count = 2;
    }
    returned_array result;
    call_host_function(ctx, 1, &result.array, argument_count, arguments, "rand", rand_error_site);

    if (request.with_arguments)
        check_double_array(ctx, rand_input, result.array, {request.rows, request.cols});
    else
        check_double_array(ctx, rand_input, result.array, {});

    const double* values = array_data(result.array);
    for (std::int32_t i = 0; i < count; ++i) out[i] = values[i];
}

}  // namespace drivefit
