#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/force_model.hpp"
#include "refine/reduced_objective.hpp"
#include "refine/reduced_objective_constants.hpp"
#include "test_support.hpp"

using namespace drivefit;
using drivefit::testing::expect_host_error;
using drivefit::testing::model_fixture;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double fallback_value = 0.8132418072481651;

reduced_model saved;

void store(const model_fixture& m)
{
    standalone::call_scope call;
    const force_model model = m.model();
    saved.store(call.context(), model.px, model.fx, model.py, model.fy);
}

double objective(const difference_vector& x)
{
    standalone::call_scope call;
    return obj_diff2_persistent(call.context(), saved, x);
}

// Reduced matrix entry R(i, j) of bead k of a stored x-stack.
double saved_x(std::int32_t k, int i, int j)
{
    const dyn_array* p = saved.px();
    return doubles(p)[(k - 1) + p->size[0] * ((i - 1) + 7 * (j - 1))];
}

// The amplitudes of seven differences: channel 1 at 0, then running sums.
drive_vector amplitudes_of(const difference_vector& d)
{
    drive_vector u{};
    for (int a = 1; a < 8; ++a) u[a] = u[a - 1] + d[a - 1];
    return u;
}

}  // namespace

TEST(ReducedObjective, DifferenceBasisAndItsTranspose)
{
    for (int a = 1; a <= 8; ++a)
        for (int j = 1; j <= 7; ++j) {
            const int expected = a > j ? 1 : 0;
            EXPECT_EQ(difference_basis[(a - 1) + 8 * (j - 1)], expected) << a << "," << j;
            EXPECT_EQ(difference_basis_transposed[(j - 1) + 7 * (a - 1)], expected) << a << "," << j;
        }
}

// Only the upper-left 8 x 8 block is read: rows and columns 9 ... 16 may hold
// anything, even NaN.
TEST(ReducedObjective, ReducesTheAmplitudeBlockOnly)
{
    model_fixture m(2);
    for (std::int32_t k = 1; k <= 2; ++k)
        for (int r = 1; r <= 16; ++r)
            for (int c = 1; c <= 16; ++c)
                m.px.at(k, r, c) = (r <= 8 && c <= 8) ? 1.0 : not_a_number;
    store(m);
    EXPECT_EQ(saved_x(1, 1, 1), 49.0);
    EXPECT_EQ(saved_x(1, 7, 7), 1.0);
    for (std::int32_t k = 1; k <= 2; ++k)
        for (int i = 1; i <= 7; ++i)
            for (int j = 1; j <= 7; ++j) EXPECT_EQ(saved_x(k, i, j), (8.0 - i) * (8.0 - j));
    const dyn_array* p = saved.px();
    ASSERT_EQ(p->num_dims, 3);
    EXPECT_EQ(p->size[0], 2);
    EXPECT_EQ(p->size[1], 7);
    EXPECT_EQ(p->size[2], 7);
}

// Every product is formed, so an infinity in the first row or column, which
// the reduced model otherwise ignores, spoils the whole reduced matrix.
TEST(ReducedObjective, AnInfiniteEntryMakesTheReducedMatrixNonFinite)
{
    model_fixture m(2);
    m.px.at(2, 1, 5) = infinity;
    store(m);
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 7; ++j) {
            EXPECT_EQ(saved_x(1, i, j), 0.0);
            EXPECT_FALSE(std::isfinite(saved_x(2, i, j))) << i << "," << j;
        }
    EXPECT_TRUE(std::isnan(objective({1, 0, 0, 0, 0, 0, 0})));
}

// d' R d is u' M u for u = D d, up to rounding: catches any index slip in the
// reduction or in the objective's quadratic form.
// The reduction that skips the products with zero coefficients against the
// one that forms them all: the same bits for blocks of ordinary entries,
// blocks with an infinite or NaN entry, entries whose sums overflow, signed
// zeros and subnormals.
TEST(ReducedObjective, ShortReductionHasTheReferenceBits)
{
    std::mt19937 gen(21);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    std::uniform_real_distribution<double> entry(-1e-12, 1e-12);
    const std::vector<double> specials = {not_a_number, infinity, -infinity, 1.7e308, -1.7e308,
                                          9e307, -0.0, 0.0, 4.9e-324, -2.2e-308};
    const std::vector<double> huge = {1.7e308, 9e307, -1.7e308};  // finite, sums overflow
    struct kind {
        const char* what;
        int replaced;  // entries replaced by one of values
        const std::vector<double>& values;
    };
    const kind kinds[] = {{"ordinary", 0, specials},
                          {"one special", 1, specials},
                          {"a few specials", 5, specials},
                          {"many specials", 40, specials},
                          {"sums that overflow", 12, huge}};
    for (const kind& k : kinds)
        for (int round = 0; round < 300; ++round) {
            double b[64];
            for (double& v : b) v = entry(gen);
            for (int s = 0; s < k.replaced; ++s)
                b[below(64)] = k.values[below(static_cast<int>(k.values.size()))];
            double fast[49], reference[49];
            reduce_amplitude_block(b, fast);
            reduce_amplitude_block_reference(b, reference);
            for (int i = 0; i < 49; ++i) {
                if (std::isnan(reference[i])) {
                    ASSERT_TRUE(std::isnan(fast[i])) << k.what << ", entry " << i;
                } else {
                    ASSERT_EQ(std::memcmp(&fast[i], &reference[i], sizeof(double)), 0)
                        << k.what << ", entry " << i << ": " << reference[i] << " against " << fast[i];
                }
            }
        }
}

TEST(ReducedObjective, AgreesWithTheFullModel)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    model_fixture m(5);
    m.fill([&] { return entry(gen) * 1e-12; });
    store(m);

    for (int trial = 0; trial < 20; ++trial) {
        difference_vector d;
        for (double& v : d) v = entry(gen) * 5.0;
        const drive_vector u = amplitudes_of(d);
        double expected = 0.0;
        for (std::int32_t k = 1; k <= 5; ++k) {
            const double ex = bead_force(&m.px.header, k, u) - m.fx.values[k - 1];
            const double ey =
                (bead_force(&m.py.header, k, u) - 9.017992056151775e-13) - m.fy.values[k - 1];
            expected += 1e24 * (ex * ex + ey * ey);
        }
        EXPECT_NEAR(objective(d), expected, 1e-9 * expected);
    }
}

TEST(ReducedObjective, AtZeroOnlyTheTargetsAndTheOffsetRemain)
{
    model_fixture m(3);
    m.fx.values = {1e-12, -2e-12, 3e-12};
    m.fy.values = {-1e-12, 4e-12, 0.5e-12};
    std::mt19937_64 gen(3);
    for (auto* a : {&m.px, &m.py})
        for (double& v : a->values) v = std::uniform_real_distribution<double>(-1, 1)(gen);
    store(m);
    double expected = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double ey = 9.017992056151775e-13 + m.fy.values[k];
        expected += 1e24 * (m.fx.values[k] * m.fx.values[k] + ey * ey);
    }
    EXPECT_NEAR(objective({}), expected, 1e-14 * expected);
}

// No beads: one zero bead is stored, and the objective is the squared
// offset, whatever x is. A model just created holds the same bead.
TEST(ReducedObjective, WithoutBeadsTheFallbackIsAConstant)
{
    model_fixture empty(0, 0, 0, 1);  // a longer Fy is not kept either
    empty.fy.values[0] = 1.0;
    store(empty);
    EXPECT_EQ(objective({3, -1, 2, 0, 0, 7, -20}), fallback_value);
    EXPECT_EQ(saved.px()->size[0], 1);
    EXPECT_EQ(saved.fx()->size[0], 1);
    EXPECT_EQ(saved.fy()->size[0], 1);
    EXPECT_EQ(doubles(saved.fy())[0], 0.0);
    EXPECT_EQ(objective({}), fallback_value);
    EXPECT_EQ(objective({20, 20, 20, 20, 20, 20, 20}), fallback_value);
}

// Fy longer than Fx: all of it is kept, only the first N entries are read.
// A later call with fewer beads sees only its own.
TEST(ReducedObjective, ReadsTheBeadsOfTheLastStoreOnly)
{
    model_fixture longer(2, 2, 2, 5);
    longer.fy.values = {1e-12, 2e-12, not_a_number, not_a_number, not_a_number};
    longer.px.at(1, 2, 2) = 1e-12;
    store(longer);
    EXPECT_EQ(saved.fy()->size[0], 5);
    EXPECT_TRUE(std::isfinite(objective({1, 1, 1, 1, 1, 1, 1})));

    model_fixture big(4);
    big.fill([] { return 1e-12; });
    store(big);
    model_fixture small(1);
    small.px.at(1, 2, 2) = 2e-12;
    small.fx.values = {2e-12};
    small.fy.values = {-9.017992056151775e-13};
    store(small);
    // One bead: d1^2 * 2e-12 against 2e-12, no y error.
    EXPECT_EQ(objective({1, 5, -3, 0, 0, 0, 0}), 0.0);
    EXPECT_EQ(saved.px()->size[0], 1);
}

// Bead by bead, x before y: a stack that runs out is named at its first
// missing bead, even when the other one runs out later.
TEST(ReducedObjective, StoreNamesTheFirstMissingBead)
{
    struct row {
        std::int32_t rows_x, rows_y;
        const char* array;
        int line;
    };
    for (const row& r : {row{2, 1, "P_y", 27}, row{1, 2, "P_x", 26}, row{1, 1, "P_x", 26}}) {
        model_fixture m(r.rows_x, 3, r.rows_y, 3);
        standalone::call_scope call;
        const force_model model = m.model();
        const host_error e = expect_host_error(
            [&] { saved.store(call.context(), model.px, model.fx, model.py, model.fy); });
        EXPECT_EQ(e.identifier(), error_id::index_out_of_bounds);
        EXPECT_EQ(e.location().array_name, r.array);
        EXPECT_EQ(e.location().function_name, "anneal_amplitudes_multistart_refinement");
        EXPECT_EQ(e.location().line, r.line);
        EXPECT_EQ(e.location().column, 34);
        EXPECT_EQ(e.value(), 2.0);
    }
}

// Fy shorter than Fx: the objective, not the store, meets the missing bead.
TEST(ReducedObjective, AShortYTargetIsAnIndexErrorOfTheObjective)
{
    model_fixture m(2, 2, 2, 1);
    store(m);
    const host_error e = expect_host_error([] { objective({}); });
    EXPECT_EQ(e.identifier(), error_id::index_out_of_bounds);
    EXPECT_EQ(e.location().array_name, "Fy_saved");
    EXPECT_EQ(e.location().function_name, "obj_diff2_persistent");
    EXPECT_EQ(e.location().line, 24);
    EXPECT_EQ(e.location().column, 51);
    EXPECT_EQ(e.value(), 2.0);
}

// The storage is not on any release list: it outlives the call that filled
// it, also one ended by an error, until it is released at exit.
TEST(ReducedObjective, StorageOutlivesTheCall)
{
    saved.release();
    EXPECT_FALSE(saved.created());
    {
        standalone::call_scope call;
        saved.create(call.context());
        EXPECT_EQ(call.state().release_count, 0u);
    }
    EXPECT_EQ(saved.fy()->num_dims, 1);
    EXPECT_EQ(saved.fx()->num_dims, 1);
    EXPECT_EQ(saved.py()->num_dims, 3);
    EXPECT_EQ(saved.px()->num_dims, 3);
    EXPECT_EQ(objective({3, 1, 4, 1, 5, 9, 2}), fallback_value);

    model_fixture m(2);
    m.fx.values = {1e-12, 2e-12};
    {
        standalone::call_scope call;
        release_scope scope(call.context());
        const force_model model = m.model();
        saved.store(call.context(), model.px, model.fx, model.py, model.fy);
        EXPECT_EQ(call.state().release_count, 0u);
    }
    EXPECT_EQ(doubles(saved.fx())[1], 2e-12);

    saved.release();
    EXPECT_EQ(saved.px(), nullptr);
    EXPECT_EQ(saved.fy(), nullptr);
    saved.release();  // a second release is harmless
    // Stored again after release, the storage is made afresh.
    model_fixture empty(0);
    store(empty);
    EXPECT_EQ(objective({}), fallback_value);
}

TEST(ReducedObjective, InterruptionStopsAnEvaluation)
{
    model_fixture m(3);
    store(m);
    standalone::set_interrupt_requested(true);
    const host_error e = expect_host_error([] { objective({}); });
    EXPECT_EQ(e.identifier(), error_id::interrupted);
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(objective({}), 3 * fallback_value);
}
