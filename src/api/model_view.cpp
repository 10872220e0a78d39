// A force model over the caller's arrays, and the checks the plug-ins make
// of each array as they take it.
#include <drivefit/searches.hpp>

#include <stdexcept>
#include <string>

#include "api/model_headers.hpp"
#include "host/standalone_host.hpp"

namespace drivefit {

namespace {

constexpr std::int64_t largest_extent = 0x7FFFFFFF;  // what a header can describe

std::string stack_text(std::int64_t beads, std::int64_t rows)
{
    return "double of size " + std::to_string(beads) + "x" + std::to_string(rows) + "x16";
}

[[noreturn]] void stack_type_error(const call_context& ctx, const char* name, const stack_view& s,
                                   const char* expected)
{
    raise_error(ctx, error_id::type_mismatch,
                {msg_text(name), msg_text(expected), msg_text(stack_text(s.beads, s.rows).c_str())});
}

// An extent beyond 32 bits cannot be described by a header. An array without
// elements is empty whatever its first extent: no element is ever read, so
// the largest extent a header holds stands in for a larger one.
std::int64_t header_extent(const call_context& ctx, std::int64_t n, bool empty)
{
    if (n > largest_extent) {
        if (!empty) raise_size_overflow(ctx);
        n = largest_extent;
    }
    return n;
}

// The product of the extents fits a header's element count.
void check_element_count(const call_context& ctx, const std::int32_t* extents, std::int32_t dims)
{
    dyn_array probe{nullptr, nullptr, 0, dims, false};
    std::int32_t held[3];
    probe.size = held;
    dyn_array_view(ctx, &probe, nullptr, extents);
}

stack_view checked_stack(const call_context& ctx, stack_view s, const char* name, bool any_rows)
{
    const bool shape = s.beads >= 0 && (any_rows ? s.rows >= 0 && s.rows <= 16 : s.rows == 16);
    if (!shape)
        stack_type_error(ctx, name, s,
                         any_rows ? "a real double array of size Nx(0 to 16)x16"
                                  : "a real double array of size Nx16x16");
    const bool empty = s.rows == 0 || s.beads == 0;
    // An array of elements has data to read: a null pointer is not one.
    if (!empty && !s.data)
        raise_error(ctx, error_id::type_mismatch,
                    {msg_text(name), msg_text("an array with data"), msg_text("a null pointer")});
    s.beads = header_extent(ctx, s.beads, empty);
    const std::int32_t extents[3] = {static_cast<std::int32_t>(s.beads),
                                     static_cast<std::int32_t>(s.rows), 16};
    check_element_count(ctx, extents, 3);
    return s;
}

target_view checked_targets(const call_context& ctx, target_view t, const char* name)
{
    if (t.length < 0)
        raise_error(ctx, error_id::type_mismatch,
                    {msg_text(name), msg_text("a real double column (Nx1)"),
                     msg_text(("double of size " + std::to_string(t.length) + "x1").c_str())});
    if (t.length > 0 && !t.data)
        raise_error(ctx, error_id::type_mismatch,
                    {msg_text(name), msg_text("an array with data"), msg_text("a null pointer")});
    t.length = header_extent(ctx, t.length, t.length == 0);
    return t;
}

}  // namespace

model_view::model_view(stack_view px, target_view fx, stack_view py, target_view fy)
{
    standalone::call_scope scope;
    const call_context& ctx = scope.context();
    // The y-stack's rows are checked by the search: level_search_multi
    // takes 0 ... 16 of them, the others 16.
    px_ = checked_stack(ctx, px, "Px", false);
    fx_ = checked_targets(ctx, fx, "Fx");
    py_ = checked_stack(ctx, py, "Py", true);
    fy_ = checked_targets(ctx, fy, "Fy");
}

model_view bead_model::view() const
{
    const auto n = static_cast<std::size_t>(beads < 0 ? 0 : beads);
    if (beads < 0 || px.size() != n * 256 || py.size() != n * 256)
        throw std::invalid_argument("bead_model: each stack needs beads*256 values");
    return model_view({px.data(), beads, 16}, {fx.data(), static_cast<std::int64_t>(fx.size())},
                      {py.data(), beads, 16}, {fy.data(), static_cast<std::int64_t>(fy.size())});
}

namespace api {

model_headers::model_headers(const model_view& m)
{
    const stack_view* stacks[2] = {&m.px(), &m.py()};
    const target_view* targets[2] = {&m.fx(), &m.fy()};
    for (int i = 0; i < 4; ++i) {
        dyn_array& a = arrays_[i];
        auto& e = extents_[i];
        const bool stack = i % 2 == 0;
        const double* data;
        if (stack) {
            const stack_view& s = *stacks[i / 2];
            e = {static_cast<std::int32_t>(s.beads), static_cast<std::int32_t>(s.rows), 16};
            data = s.data;
        } else {
            const target_view& t = *targets[i / 2];
            e = {static_cast<std::int32_t>(t.length), 1, 1};
            data = t.data;
        }
        a.data = const_cast<double*>(data);  // views are only read
        a.size = e.data();
        a.num_dims = stack ? 3 : 1;
        a.allocated = e[0] * (stack ? e[1] * 16 : 1);  // checked by the view
        a.owns_data = false;
    }
}

void require_full_y_stack(const model_view& m)
{
    if (m.py().rows == 16) return;
    standalone::call_scope scope;
    stack_type_error(scope.context(), "Py", m.py(), "a real double array of size Nx16x16");
}

}  // namespace api

}  // namespace drivefit
