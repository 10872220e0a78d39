#include <gtest/gtest.h>

#include "host/mt19937.hpp"
#include "host/standalone_host.hpp"

using namespace drivefit;

TEST(GlobalStream, DefaultSeedGivesTheReferenceFirstDraws)
{
    standalone::seed_stream(5489u);
    standalone::call_scope call;
    double u[3];
    host_uniforms(call.context(), u, 3);
    EXPECT_EQ(u[0], 0.8147236863931789);
    EXPECT_EQ(u[1], 0.9057919370756192);
    EXPECT_EQ(u[2], 0.12698681629350606);
}

TEST(GlobalStream, StateRoundTripsAndReplays)
{
    standalone::seed_stream(42u);
    const mt19937_state saved = standalone::get_stream_state();
    standalone::call_scope call;
    double a[700], b[700];  // crosses a regeneration of the 624 words
    host_uniforms(call.context(), a, 700);
    standalone::set_stream_state(saved);
    host_uniforms(call.context(), b, 700);
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(a[i], b[i]);
        ASSERT_GT(a[i], 0.0);
        ASSERT_LT(a[i], 1.0);
    }
}

TEST(Mt19937, ReferenceIntegerOutput)
{
    mt19937_state s;
    mt_seed(s, 5489u);
    EXPECT_EQ(mt_next(s), 3499211612u);  // first output of init_genrand(5489)
    for (int i = 1; i < 9999; ++i) mt_next(s);
    EXPECT_EQ(mt_next(s), 4123659995u);  // the 10000th
}
