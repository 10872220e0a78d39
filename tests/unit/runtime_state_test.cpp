// The fixed capacities of a call's host state: its release list and its
// run-time stack of call sites. Beyond them a call fails cleanly or reports
// what it kept, and the state is whole again afterwards.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core/dyn_array.hpp"
#include "host/runtime.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;

namespace {
constexpr error_site site{7, 3, "test", nullptr};
}  // namespace

// The list holds 64 registrations; the 65th array is released at once and
// the call ends with the allocation error, releasing the others as it unwinds.
TEST(RuntimeState, MoreThan64RegisteredArraysEndTheCallWithNothingLeft)
{
    standalone::call_scope call;
    std::array<dyn_array*, runtime_state::max_releases + 1> arrays{};
    const host_error e = expect_host_error([&] {
        release_scope scope(call.context());
        for (dyn_array*& a : arrays) dyn_array_create(call.context(), &a, 1, site, true);
    });
    EXPECT_EQ(e.identifier(), error_id::out_of_memory);
    for (dyn_array* a : arrays) EXPECT_EQ(a, nullptr);
    EXPECT_EQ(call.state().release_count, 0u);

    // The next registrations of the same state work again.
    dyn_array* again = nullptr;
    {
        release_scope scope(call.context());
        dyn_array_create(call.context(), &again, 1, site, true);
        EXPECT_EQ(call.state().release_count, 1u);
        dyn_array_release(&again);
    }
    EXPECT_EQ(call.state().release_count, 0u);
}

// The stack keeps 32 sites; deeper ones are counted, not kept, so an error
// reports the outermost 32, and the stack is balanced again as it unwinds.
TEST(RuntimeState, ACallChainDeeperThan32ReportsItsOutermost32)
{
    constexpr int depth = static_cast<int>(runtime_state::max_call_sites) + 8;
    std::array<call_site, depth> sites{};
    for (int i = 0; i < depth; ++i) sites[i] = call_site{100 + i, "level", nullptr};

    standalone::call_scope call;
    std::function<void(int)> descend = [&](int level) {
        if (level == depth) raise_error(call.context(), "test:deep");
        const call_site_frame frame(call.context(), sites[level]);
        descend(level + 1);
    };
    const host_error e = expect_host_error([&] { descend(0); });
    ASSERT_EQ(e.call_chain().size(), runtime_state::max_call_sites);
    for (std::size_t i = 0; i < e.call_chain().size(); ++i)
        EXPECT_EQ(e.call_chain()[i].line, 100 + static_cast<int>(i));
    EXPECT_EQ(call.state().call_site_depth, 0u);

    const host_error shallow = expect_host_error([&] {
        const call_site_frame frame(call.context(), sites[depth - 1]);
        raise_error(call.context(), "test:shallow");
    });
    ASSERT_EQ(shallow.call_chain().size(), 1u);
    EXPECT_EQ(shallow.call_chain()[0].line, 100 + depth - 1);
}
