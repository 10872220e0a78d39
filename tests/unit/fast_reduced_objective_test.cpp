// level_search_polish's objective on its packed copy of the reduced model
// against the straightforward loop: identical bits (NaN payloads aside, as
// in fast_kernel_test.cpp), the same errors, the same fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "refine/reduced_objective.hpp"
#include "same_bits.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;
using drivefit::testing::same_bits;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double specials[] = {nan, inf, -inf, 1e300, -1.7e308, 1.7e308, -0.0, 4.9e-324};

// Shared by both tests: store fills it and objective reads it, so a store has to come before the
// first objective and again whenever the model changes.
reduced_model saved;

void store(const model_fixture& m)
{
    // This scope ends with the function and objective opens another, so what is saved must not
    // depend on the scope that filled it.
    standalone::call_scope call;
    const force_model fm = m.model();
    saved.store(call.context(), fm.px, fm.fx, fm.py, fm.fy);
}

struct both_values {
    double fast;
    double reference;
};

// Both versions get the same saved model, vector and call scope. The braces fix the order: fast
// first, then reference.
both_values objective(const difference_vector& x)
{
    standalone::call_scope call;
    return {obj_diff2_persistent(call.context(), saved, x),
            obj_diff2_persistent_reference(call.context(), saved, x)};
}

}  // namespace

TEST(FastReducedObjective, ValuesHaveTheReferenceBits)
{
    std::mt19937 gen(17);
    // Gives 0 to n - 1, so n must be at least 1.
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    std::uniform_real_distribution<double> entry(-1e-12, 1e-12);
    std::uniform_real_distribution<double> difference(-20.0, 20.0);
    for (int round = 0; round < 100; ++round) {
        model_fixture m(1 + below(round % 10 == 0 ? 300 : 30));  // now and then past a poll of the flag
        m.fill([&] { return entry(gen); });
        // Each stack gets zero to three special values. The indices count from 1, hence the 1 +
        // before each draw.
        for (auto* stack : {&m.px, &m.py})
            for (int s = below(4); s > 0; --s)  // the block the reduction reads
                stack->at(1 + below(stack->extents[0]), 1 + below(8), 1 + below(8)) =
                    specials[below(std::size(specials))];
        store(m);
        for (int d = 0; d < 30; ++d) {
            difference_vector x;
            for (double& v : x) v = difference(gen);
            // The vectors d = 9, 19 and 29 of each round carry one special value among their seven
            // differences.
            if (d % 10 == 9) x[below(7)] = specials[below(std::size(specials))];
            const both_values v = objective(x);
            // A plain == would reject two NaNs and let 0.0 pass for -0.0.
            ASSERT_TRUE(same_bits(v.reference, v.fast))
                << "round " << round << ": " << v.reference << " against " << v.fast;
        }
    }
}

TEST(FastReducedObjective, FallbackAndShortTargetsBehaveAlike)
{
    difference_vector x{1, 2, 3, -1, 0, 4, -2};
    model_fixture empty(0);
    store(empty);
    const both_values fallback = objective(x);  // over the zero bead
    EXPECT_EQ(fallback.fast, fallback.reference);
    // Pins the value itself, since the comparison above would also hold if both versions changed
    // alike.
    EXPECT_DOUBLE_EQ(fallback.fast, 0.8132418072481651);

    // Fy shorter than Fx: the objective's own check on Fy_saved fails at bead 3.
    model_fixture short_fy(3, 3, 3, 2);
    short_fy.fill([] { return 1e-13; });
    store(short_fy);
    standalone::call_scope call;
    // The reference runs first, and its error is what the fast version must reproduce.
    const host_error want =
        expect_host_error([&] { obj_diff2_persistent_reference(call.context(), saved, x); });
    const host_error got =
        expect_host_error([&] { obj_diff2_persistent(call.context(), saved, x); });
    EXPECT_EQ(got.identifier(), want.identifier());
    // Naming the array keeps two equal errors about a different array from passing.
    EXPECT_EQ(got.location().array_name, "Fy_saved");
    EXPECT_EQ(got.location().array_name, want.location().array_name);
    EXPECT_EQ(got.value(), want.value());
    saved.release();
}
