// The fast cost kernels against the straightforward procedure: identical
// bits on every vector unit this processor has, for ordinary, infinite, NaN
// and near-overflow entries anywhere in a bead's matrices.
//
// Bits are compared with memcmp, with one exception: where the reference
// gives a NaN the fast kernel must give a NaN too, but its payload and sign
// may differ. Which NaN an addition of two NaNs returns depends on which
// operand the compiler puts first, and no caller can tell NaNs apart (every
// comparison with a NaN cost fails alike).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/anneal_phases.hpp"
#include "core/force_model.hpp"
#include "core/form_kernels.hpp"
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

std::vector<simd_path> available_paths()
{
    std::vector<simd_path> paths;
    for (simd_path p : {simd_path::scalar, simd_path::sse2, simd_path::avx})
        if (simd_path_available(p)) paths.push_back(p);
    return paths;
}

const cost_sites& sites() { return amplitude_anneal_default_sites.start_cost; }

// Entries that break naive shortcuts: non-finite, near the overflow limit,
// tiny, signed zero.
constexpr double special_values[] = {nan,     inf,      -inf,   1e300,  -1e300, 1.7e308,
                                     -1.7e308, 4.9e-324, -0.0,  1e-300, 2e301,  -2e301};

// The four regions of a slice: rows and columns 1-8 or 9-16.
struct region {
    int row0;
    int col0;
};
constexpr region regions[] = {{1, 1}, {1, 9}, {9, 1}, {9, 9}};

class random_models {
public:
    explicit random_models(unsigned seed) : gen_(seed) {}

    double ordinary() { return std::uniform_real_distribution<double>(-1e-12, 1e-12)(gen_); }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }
    double special() { return special_values[below(std::size(special_values))]; }

    // Ordinary entries, then 0 to 3 specials per bead matrix, each in a
    // random region; a quarter of the beads stay ordinary throughout.
    void fill(model_fixture& m)
    {
        m.fill([&] { return ordinary(); });
        for (auto* stack : {&m.px, &m.py})
            for (std::int32_t k = 1; k <= stack->extents[0]; ++k) {
                if (below(4) == 0) continue;
                const int specials = below(4);
                for (int s = 0; s < specials; ++s) {
                    const region g = regions[below(4)];
                    stack->at(k, g.row0 + below(8), g.col0 + below(8)) = special();
                }
            }
        if (below(8) == 0) m.fx.values[below(m.fx.extents[0])] = special();
        if (below(8) == 0) m.fy.values[below(m.fy.extents[0])] = special();
    }

    drive_vector amplitude_drive()
    {
        drive_vector u{};
        for (int e = 0; e < 8; ++e) u[e] = below(21) - 10.0;
        return u;
    }

    drive_vector phase_drive()
    {
        const double amplitudes[] = {10.0, 1.0, 0.0, 3.7, 1e150, 1e200};
        const double a = amplitudes[below(std::size(amplitudes))];
        drive_vector u{};
        for (int e = 0; e < 8; ++e) {
            const double theta = below(16) * 0.39269908169872414;
            u[e] = a * std::cos(theta);
            u[e + 8] = a * std::sin(theta);
        }
        return u;
    }

    // Zeros in 9-16 but amplitudes the half kernel must not trust.
    drive_vector wild_drive()
    {
        drive_vector u = amplitude_drive();
        const double wild[] = {nan, inf, -inf, 17.0, 1e200, -1e300, -0.0};
        u[below(8)] = wild[below(std::size(wild))];
        if (below(2)) u[8 + below(8)] = wild[below(std::size(wild))];
        return u;
    }

    drive_vector any_drive()
    {
        switch (below(3)) {
        case 0: return amplitude_drive();
        case 1: return phase_drive();
        default: return wild_drive();
        }
    }

private:
    std::mt19937 gen_;
};

double reference_cost(const model_fixture& m, const drive_vector& u)
{
    standalone::call_scope call;
    return force_cost_reference(call.context(), u, m.model(), y_force_offset, sites());
}

double packed_cost(const packed_model& packed, const drive_vector& u)
{
    standalone::call_scope call;
    return force_cost(call.context(), u, packed.model(), y_force_offset, sites());
}

class FastKernel : public ::testing::TestWithParam<simd_path> {};

}  // namespace

TEST_P(FastKernel, EveryBeadForceHasTheReferenceBits)
{
    // Form by form, so that a fault shows on its bead and its drive.
    using component = packed_model::component;
    random_models rnd(20240601u + static_cast<unsigned>(GetParam()));
    model_fixture m(64);
    for (int round = 0; round < 40; ++round) {
        rnd.fill(m);
        const packed_model packed(m.model(), GetParam());
        ASSERT_TRUE(packed.is_packed());
        for (int d = 0; d < 50; ++d) {
            const drive_vector u = rnd.any_drive();
            for (std::int32_t k = 1; k <= 64; ++k) {
                ASSERT_TRUE(same_bits(bead_force(&m.px.header, k, u),
                                      packed.bead_force(component::x, k, u)))
                    << "x-form of bead " << k << ", round " << round << ", drive " << d;
                ASSERT_TRUE(same_bits(bead_force(&m.py.header, k, u),
                                      packed.bead_force(component::y, k, u)))
                    << "y-form of bead " << k << ", round " << round << ", drive " << d;
            }
        }
    }
}

TEST_P(FastKernel, CostsHaveTheReferenceBits)
{
    random_models rnd(777u + static_cast<unsigned>(GetParam()));
    for (int round = 0; round < 200; ++round) {
        const std::int32_t n = 1 + rnd.below(40);
        model_fixture m(n);
        rnd.fill(m);
        const packed_model packed(m.model(), GetParam());
        ASSERT_TRUE(packed.is_packed());
        for (int d = 0; d < 40; ++d) {
            const drive_vector u = rnd.any_drive();
            ASSERT_TRUE(same_bits(reference_cost(m, u), packed_cost(packed, u)))
                << "round " << round << ", drive " << d;
        }
    }
}

namespace {

// Finite entries of every size the corner kernel takes: the cost sums
// overflow to Inf, underflow to zero and meet zeros of either sign.
double huge_entry(random_models& rnd)
{
    const double huge[] = {0x1p1000, -0x1p1000, 1e300, -7e299};
    return rnd.below(8) == 0 ? huge[rnd.below(4)] : rnd.ordinary();
}

double tiny_entry(random_models& rnd)
{
    const double tiny[] = {0.0, -0.0, 4.9e-324, -4.9e-324, 1e-300, -2e-310};
    return rnd.below(3) == 0 ? rnd.ordinary() : tiny[rnd.below(6)];
}

double zero_entry(random_models& rnd) { return rnd.below(2) ? 0.0 : -0.0; }

// A drive of the amplitude searches with zeros of either sign, the
// imaginary half among them.
drive_vector signed_zero_drive(random_models& rnd)
{
    drive_vector u = rnd.amplitude_drive();
    for (int e = 0; e < 16; ++e)
        if (rnd.below(4) == 0) u[e] = rnd.below(2) ? 0.0 : -0.0;
    return u;
}

struct corner_case {
    const char* name;
    std::vector<std::int32_t> beads;
    double (*entry)(random_models& rnd);
    std::int32_t extra_rows;  // stacks longer than the targets
};

}  // namespace

namespace {

// A drive of eight amplitudes of at most 16 in magnitude, then zeros.
bool is_upper(const drive_vector& u)
{
    for (int e = 0; e < 16; ++e)
        if (!(e < 8 ? std::fabs(u[e]) <= 16.0 : u[e] == 0.0)) return false;
    return true;
}

double direct_cost(const packed_model& packed, const drive_vector& u)
{
    standalone::call_scope call;
    return packed.upper_drive_cost(call.context(), u, y_force_offset);
}

}  // namespace

// Models whose every matrix takes the corner kernel, so that the costs run on
// the runs of quads throughout: across a chunk boundary of the cost loop, with
// an odd bead at the end, at the extremes of the finite entries; specials
// only in the targets and the drives. An upper drive costs the same bits
// directly.
TEST_P(FastKernel, CostsOfFiniteModelsHaveTheReferenceBits)
{
    const corner_case cases[] = {
        {"ordinary", {1, 2, 3, 10, 255, 256, 257, 300, 513}, [](random_models& r) { return r.ordinary(); }, 0},
        {"huge", {2, 7, 10, 257}, huge_entry, 0},
        {"tiny", {2, 7, 10, 257}, tiny_entry, 0},
        {"zero", {2, 3, 10}, zero_entry, 0},
        {"longer stacks", {1, 10, 11}, [](random_models& r) { return r.ordinary(); }, 3},
    };
    random_models rnd(4242u + static_cast<unsigned>(GetParam()));
    for (const corner_case& c : cases)
        for (const std::int32_t n : c.beads) {
            model_fixture m(n + c.extra_rows, n, n + 2 * c.extra_rows, n);
            m.fill([&] { return c.entry(rnd); });
            for (auto* targets : {&m.fx, &m.fy})
                for (double& t : targets->values) t = c.entry(rnd);
            m.fy.values[rnd.below(n)] = rnd.special();
            const packed_model packed(m.model(), GetParam());
            ASSERT_TRUE(packed.is_packed());
            ASSERT_TRUE(packed.takes_upper_drives_directly());
            for (int d = 0; d < 16; ++d) {
                const drive_vector u = d % 4 == 3 ? rnd.any_drive() : signed_zero_drive(rnd);
                const double want = reference_cost(m, u);
                ASSERT_TRUE(same_bits(want, packed_cost(packed, u)))
                    << c.name << ", " << n << " beads, drive " << d;
                if (is_upper(u)) {
                    ASSERT_TRUE(same_bits(want, direct_cost(packed, u)))
                        << c.name << ", " << n << " beads, drive " << d << ", direct";
                }
            }
        }
}

// The run kernel on quads laid out by hand, against the cost's arithmetic
// written out: every form from 0.0 in row and column order, then the terms in
// bead order. A lone quad's forms may differ from it only in the sign of a
// zero.
TEST_P(FastKernel, RunsOfQuadsHaveTheReferenceBits)
{
    constexpr int max_pairs = 9;
    const form_kernels& kernels = form_kernels_for(GetParam());
    double (*const entries[])(random_models&) = {
        [](random_models& r) { return r.ordinary(); }, huge_entry, tiny_entry, zero_entry};
    random_models rnd(99u + static_cast<unsigned>(GetParam()));
    alignas(64) static double quads[max_pairs * quad_entries];
    for (int round = 0; round < 400; ++round) {
        const std::int32_t pairs = rnd.below(max_pairs + 1);
        double (*const entry)(random_models&) = entries[rnd.below(4)];
        for (double& q : quads) q = entry(rnd);
        double fx[2 * max_pairs], fy[2 * max_pairs];
        for (int i = 0; i < 2 * max_pairs; ++i) {
            fx[i] = rnd.below(16) == 0 ? rnd.special() : entry(rnd);
            fy[i] = rnd.below(16) == 0 ? rnd.special() : entry(rnd);
        }
        const drive_vector u = signed_zero_drive(rnd);
        const double start = rnd.below(2) ? 0.0 : rnd.ordinary();
        const bead_targets targets{fx, fy, y_force_offset, cost_scale};

        double want = start;
        for (std::int32_t q = 0; q < pairs; ++q) {
            const double* quad = quads + quad_entries * q;
            double forms[group_forms];
            for (int j = 0; j < group_forms; ++j) {
                double f = 0.0;
                for (int c = 0; c < 8; ++c) {
                    double y = 0.0;
                    for (int r = 0; r < 8; ++r) y = y + u[r] * quad[4 * (8 * r + c) + j];
                    f = f + u[c] * y;
                }
                forms[j] = f;
            }
            double got[group_forms];
            kernels.upper_quad(quad, u.data(), got);
            for (int j = 0; j < group_forms; ++j)
                ASSERT_TRUE(same_bits(forms[j], got[j]) || (forms[j] == 0.0 && got[j] == 0.0))
                    << "round " << round << ", quad " << q << ", form " << j;
            for (int b = 0; b < 2; ++b) {
                const double ex = (forms[2 * b] - fx[2 * q + b]) * cost_scale;
                const double ey = ((forms[2 * b + 1] - y_force_offset) - fy[2 * q + b]) * cost_scale;
                want = (want + ex * ex) + ey * ey;
            }
        }
        ASSERT_TRUE(same_bits(want, kernels.upper_quad_run(quads, pairs, u.data(), targets, start)))
            << "round " << round << ", " << pairs << " pairs";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FastKernel, ::testing::ValuesIn(available_paths()),
                         [](const auto& info) { return std::string(simd_path_name(info.param)); });

namespace {

host_error cost_error(const force_model& model)
{
    standalone::call_scope call;
    drive_vector u{};
    u[0] = 1.0;
    return expect_host_error([&] { force_cost(call.context(), u, model, y_force_offset, sites()); });
}

}  // namespace

TEST(FastKernelErrors, ShortArraysFailAtTheSameBeadAndSite)
{
    struct shape {
        std::int32_t rows_x, n_x, rows_y, n_y;
    };
    // Each array short in turn, and two short at once (the first checked is named).
    const shape shapes[] = {{2, 3, 3, 3}, {3, 3, 2, 3}, {3, 3, 3, 2}, {1, 3, 1, 3}, {3, 3, 1, 1},
                            {0, 2, 2, 2}};
    for (const shape& s : shapes) {
        model_fixture m(s.rows_x, s.n_x, s.rows_y, s.n_y);
        random_models(5).fill(m);
        const packed_model packed(m.model());
        ASSERT_TRUE(packed.is_packed() || s.rows_x == 0);
        EXPECT_FALSE(packed.takes_upper_drives_directly());
        const host_error want = cost_error(m.model());
        const host_error got = cost_error(packed.model());
        EXPECT_EQ(got.identifier(), want.identifier());
        EXPECT_EQ(got.location().array_name, want.location().array_name);
        EXPECT_EQ(got.location().line, want.location().line);
        EXPECT_EQ(got.location().column, want.location().column);
        EXPECT_EQ(got.value(), want.value());
    }
}

// The reference stops at the first bead; with every array holding all beads
// the fast loop looks every 256 beads and after the last.
TEST(FastKernelErrors, AnInterruptEndsTheCost)
{
    model_fixture m(4);
    const packed_model packed(m.model());
    standalone::set_interrupt_requested(true);  // stands until withdrawn below
    const host_error want = cost_error(m.model());
    const host_error got = cost_error(packed.model());
    const host_error direct = expect_host_error([&] {
        standalone::call_scope call;
        drive_vector u{};
        packed.upper_drive_cost(call.context(), u, y_force_offset);
    });
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(got.identifier(), want.identifier());
    EXPECT_EQ(got.identifier(), error_id::interrupted);
    EXPECT_EQ(direct.identifier(), error_id::interrupted);
}

TEST(FastKernelPacking, AnInterruptDuringPackingLeavesThePlainModel)
{
    // Packing a large model takes a good part of a second: Ctrl-C must not
    // wait for it. The interruption is raised at the first bead instead.
    model_fixture m(4);
    standalone::set_interrupt_requested(true);
    const packed_model packed(m.model());
    EXPECT_FALSE(packed.is_packed());
    const host_error got = cost_error(packed.model());
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(got.identifier(), error_id::interrupted);
    EXPECT_TRUE(packed_model(m.model()).is_packed());
}

TEST(FastKernelPacking, StacksOfAnotherShapeAreLeftToTheReference)
{
    model_fixture m(3);
    drivefit::testing::array_view narrow({3, 7, 16}, std::vector<double>(3 * 7 * 16));
    force_model model = m.model();
    model.py = &narrow.header;
    EXPECT_FALSE(packed_model(model).is_packed());
    EXPECT_TRUE(packed_model(m.model()).is_packed());
    model_fixture empty(0);
    EXPECT_FALSE(packed_model(empty.model()).is_packed());
}

namespace {

// One annealer, run from `start` either on the reference cost of the plain
// model or as its search runs it (packed, on the fast kernels).
struct annealer_case {
    const char* name;
    std::uint32_t model_seed;
    std::uint32_t stream_seed;
    int start_values;  // starts drawn from 0 ... start_values - 1
    int special_round;
    void (*make_special)(model_fixture& m);
    void (*run)(const call_context& ctx, bool reference, int round, const double* start,
                const model_fixture& m, double* out, double* cost);
};

void run_level_search(const call_context& ctx, bool reference, int, const double* start,
                      const model_fixture& m, double* out, double* cost)
{
    const force_model fm = m.model();
    if (!reference) return anneal_amplitudes(ctx, start, fm.px, fm.fx, fm.py, fm.fy, out, cost);
    const amplitude_anneal_variant plain{draw_order::permutation_first, uniform_source{},
                                         force_cost_reference, y_force_offset,
                                         &amplitude_anneal_default_sites};
    run_amplitude_anneal(ctx, plain, start, fm, out, cost);
}

void run_angle_search(const call_context& ctx, bool reference, int round, const double* start,
                      const model_fixture& m, double* out, double* cost)
{
    const double amplitudes[] = {10.0, 3.0, 1e200};
    const double ampl = amplitudes[round % 3];
    const force_model fm = m.model();
    if (!reference) return anneal_phases(ctx, ampl, start, fm.px, fm.fx, fm.py, fm.fy, out, cost);
    run_phase_anneal(ctx, phase_level_schedule, ampl, start, fm, out, cost);
}

const annealer_case annealer_cases[] = {
    // A bead that needs the full kernel.
    {"level_search", 99, 1000, 21, 5, [](model_fixture& m) { m.py.at(1, 12, 12) = 1.7e308; },
     run_level_search},
    // Every cost NaN.
    {"angle_search", 123, 2000, 16, 4, [](model_fixture& m) { m.px.at(1, 3, 14) = -inf; },
     run_angle_search},
};

}  // namespace

// Whole runs: the same results, cost bits and stream position.
TEST(FastKernelPacking, AnnealerRunsEqualTheReferenceRuns)
{
    for (const annealer_case& c : annealer_cases) {
        random_models rnd(c.model_seed);
        for (int round = 0; round < 6; ++round) {
            model_fixture m(1 + rnd.below(12));
            m.fill([&] { return rnd.ordinary(); });
            if (round == c.special_round) c.make_special(m);
            double start[8];
            for (double& s : start) s = rnd.below(c.start_values);
            mt19937_state reference_stream(c.stream_seed + round);
            mt19937_state fast_stream = reference_stream;
            double want[8], want_cost = 0.0, got[8], got_cost = 0.0;
            {
                standalone::call_scope call(reference_stream);
                c.run(call.context(), true, round, start, m, want, &want_cost);
            }
            {
                standalone::call_scope call(fast_stream);
                c.run(call.context(), false, round, start, m, got, &got_cost);
            }
            EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << c.name << " round " << round;
            EXPECT_TRUE(same_bits(want_cost, got_cost)) << c.name << " round " << round;
            EXPECT_EQ(std::memcmp(&fast_stream, &reference_stream, sizeof fast_stream), 0)
                << c.name << " round " << round;
        }
    }
}

TEST_P(FastKernel, ReducedFormsHaveTheReferenceBits)
{
    // level_search_polish's 7 x 7 forms, kernel against the loop of
    // obj_diff2_persistent_reference: t_l = sum_i x_i Q(i, l), then sum_l t_l x_l.
    const form_kernels& kernels = form_kernels_for(GetParam());
    random_models rnd(4242u + static_cast<unsigned>(GetParam()));
    alignas(64) double blocks[2][reduced_size * reduced_width];
    for (int round = 0; round < 5000; ++round) {
        for (auto& block : blocks)
            for (int i = 0; i < reduced_size; ++i) {
                for (int l = 0; l < reduced_size; ++l)
                    block[reduced_width * i + l] = rnd.below(6) == 0 ? rnd.special() : rnd.ordinary();
                block[reduced_width * i + reduced_size] = 0.0;
            }
        alignas(32) double x[reduced_width] = {};
        for (int i = 0; i < reduced_size; ++i)
            x[i] = rnd.below(20) == 0 ? rnd.special() : rnd.below(41) - 20.0;
        const double* pointers[2] = {blocks[0], blocks[1]};
        double got[2];
        kernels.reduced_pair(pointers, x, got);
        for (int j = 0; j < 2; ++j) {
            double s = 0.0;
            for (int l = 0; l < reduced_size; ++l) {
                double t = 0.0;
                for (int i = 0; i < reduced_size; ++i) t = t + x[i] * blocks[j][reduced_width * i + l];
                s = s + t * x[l];
            }
            ASSERT_TRUE(same_bits(s, got[j])) << "round " << round << ", form " << j;
        }
    }
}
