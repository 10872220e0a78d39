#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <drivefit/mt19937.hpp>
#include "host/mt19937_runs.hpp"
#include "host/mt19937_wide.hpp"
#include "host/standalone_host.hpp"
#include "host/uniform_source.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;

namespace {

bool same_state(const mt19937_state& a, const mt19937_state& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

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

// A call made with a stream of its own draws from it and leaves the default
// stream alone.
TEST(GlobalStream, ACallWithItsOwnStreamDrawsFromIt)
{
    standalone::seed_stream(7u);
    const mt19937_state default_before = standalone::get_stream_state();
    mt19937_state own(5489u);
    standalone::call_scope call(own);
    double u[2];
    host_uniforms(call.context(), u, 2);
    EXPECT_EQ(u[0], 0.8147236863931789);
    EXPECT_EQ(u[1], 0.9057919370756192);
    EXPECT_EQ(own.index, 4u);
    EXPECT_TRUE(same_state(standalone::get_stream_state(), default_before));
}

// A call that has its stream to itself draws the same uniforms from it,
// and hands it back advanced as far, when it ends well and when a draw
// found the stream dead.
TEST(GlobalStream, AWholeCallTakesTheStreamOverAndHandsItBack)
{
    for (std::uint32_t start : {624u, 1u, 2u, 623u}) {
        mt19937_state every(2027u);
        mt_next(every);
        every.index = start;
        mt19937_state whole = every;
        std::vector<double> a, b;
        {
            standalone::call_scope per_draw(every);
            standalone::call_scope taken(whole, standalone::stream_use::whole_call);
            for (int i = 0, run = 1; i < 1500; i += run, run = run % 11 + 1) {
                double u[11];
                host_uniforms(per_draw.context(), u, run);
                a.insert(a.end(), u, u + run);
                host_uniforms(taken.context(), u, run);
                b.insert(b.end(), u, u + run);
            }
        }
        EXPECT_EQ(a, b) << "start " << start;
        EXPECT_TRUE(same_state(every, whole)) << "start " << start;
    }
    mt19937_state every{};
    every.index = 5;
    mt19937_state whole = every;
    double u[4];
    {
        standalone::call_scope per_draw(every);
        EXPECT_EQ(expect_host_error([&] { host_uniforms(per_draw.context(), u, 4); }).identifier(),
                  "Coder:MATLAB:rand_invalidTwisterState");
    }
    {
        standalone::call_scope taken(whole, standalone::stream_use::whole_call);
        EXPECT_EQ(expect_host_error([&] { host_uniforms(taken.context(), u, 4); }).identifier(),
                  "Coder:MATLAB:rand_invalidTwisterState");
    }
    EXPECT_TRUE(same_state(every, whole));
}

TEST(Mt19937, ReferenceIntegerOutput)
{
    mt19937_state s(5489u);
    EXPECT_EQ(mt_next(s), 3499211612u);  // first output of init_genrand(5489)
    EXPECT_EQ(mt_next(s), 581869302u);
    EXPECT_EQ(mt_next(s), 3890346734u);
    EXPECT_EQ(mt_next(s), 3586334585u);
    for (int i = 4; i < 9999; ++i) mt_next(s);
    EXPECT_EQ(mt_next(s), 4123659995u);  // the 10000th
}

// The generator's block steps on every unit this machine runs against the
// textbook loop: the regenerated words, and the table of uniforms from every
// start of both parities.
TEST(Mt19937, EveryUnitMakesTheSameBlocks)
{
    std::vector<mt_steps> units = {mt_steps::baseline};
    if (mt_steps_in_use() == mt_steps::wide) units.push_back(mt_steps::wide);
    for (std::uint32_t seed : {5489u, 1u, 0xffffffffu, 2026u}) {
        std::uint32_t reference[624];
        mt_seed_words(reference, seed);
        for (mt_steps unit : units) {
            mt19937_blocks b;
            mt_seed_words(b.state.words, seed);
            std::uint32_t expected[624];
            std::memcpy(expected, reference, sizeof expected);
            for (int block = 0; block < 3; ++block) {
                for (int k = 0; k < 624; ++k) {
                    const std::uint32_t y = (expected[k] & 0x80000000u) | (expected[(k + 1) % 624] & 0x7fffffffu);
                    expected[k] = expected[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
                }
                mt_regenerate_words_with(b.state.words, unit);
                ASSERT_EQ(0, std::memcmp(expected, b.state.words, sizeof expected)) << "seed " << seed << ", block " << block;
                for (std::uint32_t start : {0u, 1u, 2u, 7u, 8u, 9u, 600u, 621u, 622u, 623u, 624u}) {
                    b.state.index = start;
                    mt_blocks_tabulate_with(b, unit);
                    for (std::uint32_t w = start; w + 1 < 624; w += 2)
                        ASSERT_EQ(mt_uniform_of_bits(mt_temper(expected[w]) >> 5, mt_temper(expected[w + 1]) >> 6),
                                  b.uniforms[w >> 1])
                            << "seed " << seed << ", start " << start << ", pair at " << w;
                }
            }
        }
    }
}

// The block-tempered stream against the word-at-a-time one: the same
// uniforms and the same state after them, from every kind of position (a
// fresh block, an odd index, a pair split by a regeneration) and through
// the redraw of a pair that gives zero.
TEST(Mt19937, BlocksGiveTheSameStream)
{
    struct start {
        std::uint32_t index;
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
        mt19937_state runs = plain;  // drawn in runs from the words as they are
        standalone::call_scope call;
        // Draws one at a time and in runs of every length up to 11.
        for (int i = 0, run = 1; i < 1500; i += run, run = run % 11 + 1) {
            double fast[11];
            double in_runs[11];
            if (run == 1)
                fast[0] = mt_blocks_uniform(blocks);
            else
                mt_blocks_uniforms(blocks, fast, run);
            own_stream_uniforms(call.context(), runs, in_runs, run);
            for (int j = 0; j < run; ++j) {
                const double want = mt_uniform(plain);
                ASSERT_EQ(want, fast[j]) << "start " << at.index << ", draw " << i + j;
                ASSERT_EQ(want, in_runs[j]) << "start " << at.index << ", draw " << i + j;
            }
        }
        ASSERT_EQ(plain.index, blocks.state.index);
        ASSERT_EQ(plain.index, runs.index);
        for (std::uint32_t w = 0; w < mt19937_state::word_count; ++w)
            ASSERT_EQ(plain.words[w], blocks.state.words[w]);
    }
    // A dead state (all words zero) gives 0 in both, once, instead of
    // drawing forever.
    mt19937_state dead{};
    dead.index = 5;
    mt19937_blocks dead_blocks;
    mt_blocks_start(dead_blocks, dead);
    double out[3] = {1.0, 1.0, 1.0};
    mt_blocks_uniforms(dead_blocks, out, 3);
    for (double u : out) EXPECT_EQ(u, mt_uniform(dead));
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(dead_blocks.state.index, dead.index);
}

TEST(Mt19937, ReferenceUniformsOfTheSeedsInUse)
{
    struct row {
        std::uint32_t seed;
        std::vector<double> first;
    };
    const row table[] = {
        {5489, {0.8147236863931789, 0.9057919370756192, 0.12698681629350606}},
        {1, {0.417022004702574, 0.7203244934421581, 0.00011437481734488664}},
        {2, {0.43599490214200376}},
        {3, {0.5507979025745755}},
        {4, {0.9670298390136767}},
    };
    standalone::call_scope call;
    for (const row& r : table) {
        mt19937_state s(r.seed);
        mt19937_state t(r.seed);
        for (double want : r.first) {
            EXPECT_EQ(mt_uniform(s), want) << r.seed;
            EXPECT_EQ(own_stream_uniform(call.context(), t), want) << r.seed;
        }
    }
}

TEST(Mt19937, CountsItsWordsAndRegeneratesOnTheFirstDraw)
{
    mt19937_state s(5489u);
    EXPECT_EQ(s.index, 624u);
    const mt19937_state fresh = s;
    mt_uniform(s);
    EXPECT_EQ(s.index, 2u);
    EXPECT_FALSE(same_state(s, fresh));  // the words were regenerated
}

TEST(Mt19937, ValidityAndTheInvalidStateError)
{
    mt19937_state zero{};
    zero.index = 624;
    mt19937_state one_word = zero;
    one_word.words[400] = 1;
    mt19937_state no_count(7u);
    no_count.index = 0;
    mt19937_state past_end(7u);
    past_end.index = 625;

    EXPECT_FALSE(mt_is_valid(zero));
    EXPECT_TRUE(mt_is_valid(one_word));
    EXPECT_TRUE(mt_is_valid(mt19937_state(7u)));
    EXPECT_FALSE(mt_is_valid(no_count));
    EXPECT_FALSE(mt_is_valid(past_end));

    // All words zero never leave zero: the uniform routine gives 0, and a
    // stream the caller owns raises the invalid-state error for it.
    mt19937_state dead = zero;
    EXPECT_EQ(mt_uniform(dead), 0.0);
    standalone::call_scope call;
    const host_error e = expect_host_error([&] { own_stream_uniform(call.context(), zero); });
    EXPECT_EQ(e.identifier(), "Coder:MATLAB:rand_invalidTwisterState");
    EXPECT_TRUE(e.arguments().empty());
    EXPECT_EQ(zero.index, 2u);  // evaluated after the two draws

    // So does a call's stream of the standalone host, instead of drawing
    // zeros forever.
    mt19937_state call_stream = mt19937_state{};
    call_stream.index = 624;
    standalone::call_scope dead_call(call_stream);
    double u;
    EXPECT_EQ(expect_host_error([&] { host_uniforms(dead_call.context(), &u, 1); }).identifier(),
              "Coder:MATLAB:rand_invalidTwisterState");

    // A corrupt count regenerates instead of reading outside the words.
    mt19937_state wild(5489u);
    wild.index = 0xFFFFFFFFu;
    EXPECT_EQ(own_stream_uniform(call.context(), wild), 0.8147236863931789);
}
