/*
 * Checks randperm, which ranks eight weights and returns their 1-based indices in ascending order,
 * against worked cases and a reference built on std::stable_sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/randperm.hpp"

using namespace drivefit;

namespace {
permutation stable_sort_reference(const double* w)
{
    std::array<int, 8> idx;
    std::iota(idx.begin(), idx.end(), 1);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const double x = w[a - 1], y = w[b - 1];
        // NaN on the left is tested first, so two NaNs compare as equal and keep their index
        // order; a bare x < y would not be a valid ordering once NaN occurs.
        if (std::isnan(x)) return false;
        if (std::isnan(y)) return true;
        return x < y;
    });
    permutation p;
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::int8_t>(idx[i]);
    return p;
}
}  // namespace

TEST(Randperm, KnownCases)
{
    const double w1[8] = {0.9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    EXPECT_EQ(randperm(w1), (permutation{2, 3, 4, 5, 6, 7, 8, 1}));
    // The result is zero-based while the permutation counts from 1.
    EXPECT_EQ(moving_channel(randperm(w1)), 6);  // channel 7

    const double w2[8] = {0.9, 0.9, 0.1, 0.9, 0.9, 0.9, 0.9, 0.1};
    const permutation p2 = randperm(w2);
    EXPECT_EQ(p2[0], 3);
    EXPECT_EQ(p2[1], 8);  // channel 2 moves
    EXPECT_EQ(moving_channel(p2), 1);

    const double n = std::nan("");
    const double w3[8] = {0.5, n, 0.2, 0.3, n, 0.1, 0.6, n};
    EXPECT_EQ(randperm(w3), (permutation{6, 3, 4, 1, 7, 2, 5, 8}));
}

TEST(Randperm, EqualsAStableSortWithNaNLast)
{
    unsigned seed = 7;
    auto next = [&] {
        // Unsigned wrap-around is intended; the shift drops the low bits, which repeat quickly in
        // such a generator.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 20000; ++trial) {
        double w[8];
        for (double& x : w) {
            const unsigned r = next() % 10;  // few distinct values: many ties
            x = r == 9 ? std::nan("") : r / 8.0;
        }
        ASSERT_EQ(randperm(w), stable_sort_reference(w));
    }
}
