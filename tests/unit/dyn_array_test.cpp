/*
 * Takes dyn_array handles through creation, growth, overflow and release, both by hand and by an
 * error that unwinds a release_scope. To grow an array, the caller first sets its size and then
 * asks for capacity, passing the number of elements that were there before. The capacity call
 * works out the new allocation and keeps the old contents. Arrays created with false as the last
 * argument are released by the test, those created with true by the scope.
 */
#include <gtest/gtest.h>

#include "core/dyn_array.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;

namespace {
constexpr error_site site{7, 3, "test", nullptr};
}

TEST(DynArray, GrowsBy16ThenDoublingAndKeepsItsElements)
{
    standalone::call_scope call;
    dyn_array* a = nullptr;
    dyn_array_create(call.context(), &a, 1, site, false);
    EXPECT_EQ(a->allocated, 0);
    EXPECT_EQ(a->size[0], 0);

    a->size[0] = 5;
    dyn_array_ensure_capacity(call.context(), a, 0, sizeof(double), site);
    EXPECT_EQ(a->allocated, 16);
    for (int i = 0; i < 5; ++i) doubles(a)[i] = i + 1.0;

    a->size[0] = 40;
    dyn_array_ensure_capacity(call.context(), a, 5, sizeof(double), site);
    // Doubling goes from 16 through 32 to 64, the first capacity that holds 40.
    EXPECT_EQ(a->allocated, 64);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(doubles(a)[i], i + 1.0);
    // The new space is zero up to the full allocation, past the 40 elements in use.
    for (int i = 5; i < 64; ++i) EXPECT_EQ(doubles(a)[i], 0.0);

    a->size[0] = 20;  // never shrinks
    dyn_array_ensure_capacity(call.context(), a, 40, sizeof(double), site);
    EXPECT_EQ(a->allocated, 64);

    dyn_array_release(&a);
    EXPECT_EQ(a, nullptr);
    dyn_array_release(&a);  // a null handle is left alone
}

TEST(DynArray, OverflowingElementCountRaisesTheSizeError)
{
    standalone::call_scope call;
    dyn_array* a = nullptr;
    dyn_array_create(call.context(), &a, 2, site, false);
    // 70000 * 70000 is 4.9e9, beyond the largest 32-bit signed integer, 2147483647.
    a->size[0] = 70000;
    a->size[1] = 70000;
    const auto e = expect_host_error(
        [&] { dyn_array_ensure_capacity(call.context(), a, 0, sizeof(double), site); });
    EXPECT_EQ(e.identifier(), error_id::size_overflow);
    dyn_array_release(&a);
}

TEST(DynArray, AnErrorReleasesRegisteredArraysOnceAndNeverTheViewedData)
{
    standalone::call_scope call;
    std::vector<double> callers_data(16, 1.0);
    // The handles live outside the try block so that they can still be inspected after the scope
    // has unwound; the release must set each of them to null.
    dyn_array* owned = nullptr;
    dyn_array* view = nullptr;
    dyn_array* released_early = nullptr;
    try {
        release_scope scope(call.context());
        dyn_array_create(call.context(), &owned, 1, site, true);
        owned->size[0] = 3;
        dyn_array_ensure_capacity(call.context(), owned, 0, sizeof(double), site);
        dyn_array_create(call.context(), &view, 1, site, true);
        const std::int32_t n = 16;
        dyn_array_view(call.context(), view, callers_data.data(), &n);
        dyn_array_create(call.context(), &released_early, 1, site, true);
        // Released by hand while still registered, so the scope must not release it a second time.
        dyn_array_release(&released_early);  // its owner was done with it
        raise_error(call.context(), "test:failure");
    } catch (const host_error& e) {
        EXPECT_EQ(e.identifier(), "test:failure");
    }
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(released_early, nullptr);
    EXPECT_EQ(call.state().release_count, 0u);
    EXPECT_EQ(callers_data[15], 1.0);  // still ours (ASan would flag a free)
}
