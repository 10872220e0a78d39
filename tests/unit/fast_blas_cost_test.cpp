// The amplitude multistart's cost on the packed model against its BLAS
// form: the same bits, the same errors in its own check order, the same runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_amplitudes_multistart.hpp"
#include "core/blas_force_cost.hpp"
#include "core/packed_model.hpp"
#include "core/simd_path.hpp"
#include "same_bits.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;
using drivefit::testing::same_bits;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// 1.7e308 lies just under the largest double, so a level of 2 already takes it to infinity, and
// 4.9e-324 is the smallest subnormal.
constexpr double specials[] = {nan, inf, -inf, 1e300, -1.7e308, 1.7e308, -0.0, 4.9e-324};

const cost_sites& sites() { return amplitude_anneal_default_sites.start_cost; }

// Serves plain and packed models alike: the call is the same, and only the model passed in decides
// which way the cost is computed.
double blas_cost(const force_model& model, const drive_vector& u)
{
    standalone::call_scope call;
    return blas_force_cost(call.context(), u, model, y_force_offset, sites());
}

}  // namespace

TEST(FastBlasCost, PackedCostsHaveTheBitsOfTheBlasProduct)
{
    std::mt19937 gen(31);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    std::uniform_real_distribution<double> entry(-1e-12, 1e-12);
    for (simd_path path : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
        if (!simd_path_available(path)) continue;
        for (int round = 0; round < 60; ++round) {
            // One to twenty beads; never none, because an empty model is not packed.
            model_fixture m(1 + below(20));
            m.fill([&] { return entry(gen); });
            // Each stack gets 0 to 5 specials, so some stacks stay finite throughout. The indices
            // are one-based.
            for (auto* stack : {&m.px, &m.py})
                for (int s = below(6); s > 0; --s)  // anywhere in the slice
                    stack->at(1 + below(stack->extents[0]), 1 + below(16), 1 + below(16)) =
                        specials[below(std::size(specials))];
            const packed_model packed(m.model(), path);
            // Without this, a model that failed to pack would be compared with itself and the test
            // would pass for nothing.
            ASSERT_TRUE(packed.is_packed());
            for (int d = 0; d < 20; ++d) {
                drive_vector u{};
                for (int e = 0; e < 8; ++e) u[e] = below(21) - 10.0;
                const double want = blas_cost(m.model(), u);
                const double got = blas_cost(packed.model(), u);
                ASSERT_TRUE(same_bits(want, got))
                    << simd_path_name(path) << ", round " << round << ": " << want << " " << got;
            }
        }
    }
}

TEST(FastBlasCost, ShortArraysFailAtTheSameBeadAndSite)
{
    struct shape {
        std::int32_t rows_x, n_x, rows_y, n_y;
    };
    // Py is checked first here: with Px and Py both short, Py is named.
    const shape shapes[] = {{2, 3, 3, 3}, {3, 3, 2, 3}, {3, 3, 3, 2}, {1, 3, 1, 3}, {0, 2, 2, 2}};
    for (const shape& s : shapes) {
        model_fixture m(s.rows_x, s.n_x, s.rows_y, s.n_y);
        m.fill([] { return 1e-13; });
        // The last shape has no P_x row at all and need not be packed; its error must be the same
        // either way.
        const packed_model packed(m.model());
        drive_vector u{};
        u[0] = 1.0;
        // The plain model supplies the expected error, so the test holds no bead numbers or sites
        // of its own. For the first shape, P_x has 2 rows for 3 beads and both costs must stop at
        // bead 3.
        const host_error want = expect_host_error([&] { blas_cost(m.model(), u); });
        const host_error got = expect_host_error([&] { blas_cost(packed.model(), u); });
        EXPECT_EQ(got.identifier(), want.identifier());
        EXPECT_EQ(got.location().array_name, want.location().array_name);
        EXPECT_EQ(got.location().line, want.location().line);
        EXPECT_EQ(got.value(), want.value());
    }
}

TEST(FastBlasCost, MultistartRunsEqualTheBlasRuns)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> entry(-0.5e-13, 0.5e-13);
    for (int round = 0; round < 4; ++round) {
        // The rounds use 3, 6, 9 and 12 beads.
        model_fixture m(3 + 3 * round);
        m.fill([&] { return entry(gen); });
        if (round == 3) m.py.at(2, 16, 1) = 1.7e308;  // a bead the 8 x 8 kernel may not take
        double want[8], got[8];
        // The stream is seeded alike before both runs, so any difference between them comes from
        // the costs.
        standalone::seed_stream(700u + round);
        {
            standalone::call_scope call;
            // This run hands the BLAS cost and the plain model straight to the multistart's loop.
            // The later one goes through the search's ordinary entry point, which takes the four
            // arrays and chooses its own cost.
            run_amplitude_multistart(call.context(), blas_force_cost, m.model(), want);
        }
        const mt19937_state after_blas = standalone::get_stream_state();
        standalone::seed_stream(700u + round);
        {
            standalone::call_scope call;
            const force_model fm = m.model();
            anneal_amplitudes_multistart(call.context(), fm.px, fm.fx, fm.py, fm.fy, got);
        }
        const mt19937_state after_fast = standalone::get_stream_state();
        EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << "round " << round;
        // The same stream position means that both runs drew equally many numbers. Two runs could
        // reach the same best result by different paths, and the stream would then usually give
        // them away.
        EXPECT_EQ(after_fast.index, after_blas.index);
        EXPECT_EQ(std::memcmp(after_fast.words, after_blas.words, sizeof after_fast.words), 0);
    }
}
