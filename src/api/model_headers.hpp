// The headers the searches read a model_view through: views over the
// caller's arrays, made without a second look at extents the view checked.
#pragma once

#include <array>
#include <cstdint>

#include <drivefit/searches.hpp>

#include "core/dyn_array.hpp"
#include "core/force_model.hpp"

namespace drivefit::api {

class model_headers {
public:
    explicit model_headers(const model_view& m);
    model_headers(const model_headers&) = delete;
    model_headers& operator=(const model_headers&) = delete;

    const force_stack* px() const { return &arrays_[0]; }
    const target_vector* fx() const { return &arrays_[1]; }
    const force_stack* py() const { return &arrays_[2]; }
    const target_vector* fy() const { return &arrays_[3]; }
    force_model model() const { return {px(), fx(), py(), fy()}; }

private:
    std::array<std::array<std::int32_t, 3>, 4> extents_{};
    std::array<dyn_array, 4> arrays_{};
};

// Every search but level_search_multi takes a y-stack of 16 rows only.
void require_full_y_stack(const model_view& m);

}  // namespace drivefit::api
