// The move's fast paths against the straightforward procedure: the moving
// channel counted instead of sorted, the entries that the wrap leaves alone
// copied instead of wrapped, the level lookup inline and the lattice
// phases' cos and sin from a table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anneal/phase_table.hpp"
#include "anneal/ring_move.hpp"
#include "core/channel_rank.hpp"
#include "core/level_lookup.hpp"
#include "core/randperm.hpp"
#include "host/standalone_host.hpp"
#include "same_bits.hpp"

using namespace drivefit;
using drivefit::testing::same_bits;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::nan("");

// A small generator, so that the cases are the same on every machine.
struct lcg {
    unsigned state;
    unsigned next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    template <std::size_t n>
    double pick(const double (&pool)[n])
    {
        return pool[next() % n];
    }
};

// The move written out: the full permutation, every entry wrapped. (A NaN
// candidate costs NaN and is never taken, so which NaN it is cannot show.)
void reference_ring_move(const move_draws& d, double ring, const double* current,
                         double* candidate)
{
    const permutation p = randperm(d.w);
    const double s = std::floor(d.direction * 2.0) * 2.0 - 1.0;
    const double step = std::floor(d.step * ring) + 1.0;
    for (int e = 0; e < 8; ++e) {
        const double b = p[e] == 8 ? 1.0 : 0.0;
        const double x = b * s * step + current[e];
        candidate[e] = x - std::floor(x / ring) * ring;
    }
}

}  // namespace

TEST(ChannelRank, IsWhereRandpermPutsTheLastIndex)
{
    // Few distinct values, so that ties, signed zeros and NaNs meet often.
    const double pool[] = {0.0, -0.0, 0.25, 0.5, 0.5, 1.0, not_a_number, inf, -inf, 1e308, 4.9e-324};
    lcg gen{11};
    for (int trial = 0; trial < 50000; ++trial) {
        double w[8];
        for (double& x : w) x = gen.pick(pool);
        ASSERT_EQ(rank_of_last(w), moving_channel(randperm(w))) << "trial " << trial;
    }
    const double all_nan[8] = {not_a_number, not_a_number, not_a_number, not_a_number, not_a_number, not_a_number, not_a_number, not_a_number};
    EXPECT_EQ(rank_of_last(all_nan), 7);
    const double last_smallest[8] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.1};
    EXPECT_EQ(rank_of_last(last_smallest), 0);
}

TEST(RingMove, EqualsTheMoveWrittenOut)
{
    // Entries on and off the lattice, at and beyond both ends of the ring,
    // signed zeros, tiny negatives that wrap to the ring size, non-finite.
    const double entries[] = {0.0, -0.0, 1.0, 3.0, 15.0, 15.5, 16.0, 20.0, 21.0, 22.0, -1.0,
                              -16.5, 1e-300, -1e-20, 1e308, -1e308, not_a_number, inf, -inf};
    // Draws of a user's rand may be anything.
    const double draws[] = {0.0, -0.0, 0.1, 0.5, 0.49999999999999994, 0.9999999999999999, 1.0,
                            2.5, -0.3, not_a_number, inf, -inf, 1e300};
    lcg gen{5};
    for (double ring : {16.0, 21.0}) {
        for (int trial = 0; trial < 20000; ++trial) {
            move_draws d{};
            for (double& x : d.w) x = gen.pick(draws);
            d.direction = gen.pick(draws);
            d.step = gen.pick(draws);
            double current[8];
            for (double& x : current) x = gen.pick(entries);
            double fast[8];
            double reference[8];
            make_ring_move(d, ring, current, fast);
            reference_ring_move(d, ring, current, reference);
            for (int e = 0; e < 8; ++e)
                ASSERT_TRUE(same_bits(reference[e], fast[e]))
                    << "ring " << ring << ", trial " << trial << ", entry " << e;
        }
    }
}

TEST(LevelLookup, EqualsLevelAmplitude)
{
    standalone::call_scope call;
    constexpr integer_site isite{1, 1, "f", "p"};
    constexpr bounds_site bsite{1, 21, 1, 1, "ampls", "f", "p"};
    const double levels[] = {0.0, -0.0, 1.0, 10.0, 19.0, 20.0, 20.5, 21.0, -1.0, -0.5, 0.5,
                             1e10, -1e10, 4.9e-324, not_a_number, inf, -inf};
    for (double level : levels) {
        std::string reference_error, fast_error;
        double reference = 0.0, fast = 0.0;
        try {
            reference = level_amplitude(call.context(), level, isite, bsite);
        } catch (const host_error& e) {
            reference_error = e.identifier();
        }
        try {
            fast = level_amplitude_of(call.context(), level, isite, bsite);
        } catch (const host_error& e) {
            fast_error = e.identifier();
        }
        EXPECT_EQ(fast_error, reference_error) << level;
        EXPECT_TRUE(same_bits(reference, fast)) << level;
    }
}

TEST(PhaseTable, EqualsTheCallsForEveryPhase)
{
    // The calls at run time, not constants the compiler may round its own way.
    volatile double step = 0.39269908169872414;
    std::vector<double> phases;
    for (int p = 0; p < 16; ++p) phases.push_back(p);
    for (double p : {-0.0, 0.5, 15.999999999999998, 16.0, 17.0, -1.0, -16.0, 1e300, 4.9e-324,
                     not_a_number, inf, -inf})
        phases.push_back(p);
    for (double phase : phases) {
        const double theta = phase * step;
        const unit_phasor z = phasor_of(phase);
        EXPECT_TRUE(same_bits(std::cos(theta), z.cos)) << "cos, phase " << phase;
        EXPECT_TRUE(same_bits(std::sin(theta), z.sin)) << "sin, phase " << phase;
        EXPECT_EQ(std::signbit(std::sin(theta)), std::signbit(z.sin)) << "phase " << phase;
    }
}
