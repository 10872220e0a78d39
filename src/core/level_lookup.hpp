// The level lookup of every move, with its common case inline.
#pragma once

#include "core/force_model.hpp"

namespace drivefit {

// level_amplitude(ctx, level_index, ...): an integral index 0 ... 20 gives
// its amplitude here, anything else (and every error) goes to
// level_amplitude itself. The same value: index - 10, exact.
inline double level_amplitude_of(const call_context& ctx, double level_index,
                                 const integer_site& isite, const bounds_site& bsite)
{
    if (level_index >= 0.0 && level_index <= static_cast<double>(level_count - 1)) {
        const int index = static_cast<int>(level_index);
        if (static_cast<double>(index) == level_index) return static_cast<double>(index - 10);
    }
    return level_amplitude(ctx, level_index, isite, bsite);
}

}  // namespace drivefit
