// A residual model's buffers: the memory one lets go serves the next of its
// thread, and a copy owns memory of its own.
#include <gtest/gtest.h>

#include "optimize/residual_model.hpp"

using drivefit::optimize::kept_doubles;

TEST(KeptDoubles, TheNextBufferOfAThreadTakesTheMemoryTheLastLetGo)
{
    const double* first = nullptr;
    {
        kept_doubles a(50000);
        first = a.data();
    }
    kept_doubles b(40000);  // fits in what a left
    EXPECT_EQ(b.data(), first);
    EXPECT_EQ(b.size(), 40000u);
    const kept_doubles copy(b);
    EXPECT_NE(copy.data(), b.data());
    EXPECT_EQ(copy.size(), b.size());
}
