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

// The block-tempered stream against the word-at-a-time one: the same
// uniforms and the same state after them, from every kind of position (a
// fresh block, an odd index, a pair split by a regeneration) and through
// the redraw of a pair that gives zero.
TEST(Mt19937, BlocksGiveTheSameStream)
{
    struct start {
        int index;
        bool zero_pair;  // the next two words are zero: the pair is drawn again
    };
    const start starts[] = {{624, false}, {0, false}, {1, false}, {311, false},
                            {623, false}, {0, true},  {622, true}, {101, true}};
    for (const start& at : starts) {
        mt19937_state plain;
        mt_seed(plain, 2026u + static_cast<std::uint32_t>(at.index));
        mt_next(plain);  // words made once
        plain.index = at.index;
        if (at.zero_pair) plain.words[at.index] = plain.words[at.index + 1] = 0u;
        mt19937_blocks blocks;
        mt_blocks_start(blocks, plain);
        // Draws one at a time and in runs of every length up to 11.
        for (int i = 0, run = 1; i < 1500; i += run, run = run % 11 + 1) {
            double fast[11];
            if (run == 1)
                fast[0] = mt_blocks_uniform(blocks);
            else
                mt_blocks_uniforms(blocks, fast, run);
            for (int j = 0; j < run; ++j)
                ASSERT_EQ(mt_uniform(plain), fast[j]) << "start " << at.index << ", draw " << i + j;
        }
        ASSERT_EQ(plain.index, blocks.state.index);
        for (int w = 0; w < mt19937_state::word_count; ++w)
            ASSERT_EQ(plain.words[w], blocks.state.words[w]);
    }
}
