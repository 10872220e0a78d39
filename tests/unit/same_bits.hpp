// What "the same bits" means in the tests of the fast kernels: identical
// doubles, except that two NaNs may differ in payload and sign (which NaN an
// addition of two NaNs returns depends on operand order, and no caller can
// tell NaNs apart).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ios>

namespace drivefit::testing {

inline ::testing::AssertionResult same_bits(double reference, double fast)
{
    if (std::isnan(reference) && std::isnan(fast)) return ::testing::AssertionSuccess();
    if (std::memcmp(&reference, &fast, sizeof reference) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "reference " << reference << " (" << std::hexfloat << reference << "), fast "
           << fast << std::defaultfloat;
}

}  // namespace drivefit::testing
