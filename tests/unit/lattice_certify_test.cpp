// The proof over the lattice: on models where only a few channels act it
// agrees with counting every setting of them; it finds a cheap setting far
// from where it starts; its result does not depend on the team; a time
// limit, a node budget or an interrupt never leaves a certificate behind;
// forms blind to a common turn are searched modulo it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <drivefit/host_error.hpp>
#include "optimize/drive_optimize.hpp"
#include "optimize/lattice_certify.hpp"
#include "optimize/residual_model.hpp"
#include "test_support.hpp"

using namespace drivefit;
using namespace drivefit::optimize;

namespace {

// Random symmetric forms (entries +-1e-17) in which only the channels
// `acting` appear: every other channel's rows and columns are zero. The
// targets are those of `truth`, each times 1 + noise x a normal draw.
struct acting_model {
    drivefit::testing::model_fixture m;

    acting_model(int beads, unsigned seed, const std::vector<int>& acting, optimize_kind kind,
                 const setting8& truth, double noise)
        : m(beads)
    {
        std::mt19937 gen(seed);
        auto acts = [&](int entry) {  // 1-based drive entry
            for (int e : acting)
                if ((entry - 1) % 8 == e) return true;
            return false;
        };
        for (auto* p : {&m.px, &m.py})
            for (int k = 1; k <= beads; ++k)
                for (int c = 1; c <= 16; ++c)
                    for (int r = 1; r <= c; ++r) {
                        const double v = (gen() / 4294967296.0 - 0.5) * 2e-17;
                        p->at(k, r, c) = acts(r) && acts(c) ? v : 0.0;
                        p->at(k, c, r) = p->at(k, r, c);
                    }
        std::normal_distribution<double> normal;
        const drive_vector u = drive_of(kind, truth, 10.0);
        for (int k = 1; k <= beads; ++k) {
            m.fx.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.px.header, k, u) * (1.0 + noise * normal(gen));
            m.fy.values[static_cast<std::size_t>(k - 1)] =
                bead_force(&m.py.header, k, u) * (1.0 + noise * normal(gen)) - y_force_offset;
        }
    }

    double cost(optimize_kind kind, const setting8& s) const
    {
        standalone::call_scope scope;
        return force_cost(scope.context(), drive_of(kind, s, 10.0), m.model(), y_force_offset, {});
    }

    double idle_cost() const
    {
        standalone::call_scope scope;
        return force_cost(scope.context(), drive_vector{}, m.model(), y_force_offset, {});
    }
};

int value_count(optimize_kind kind) { return kind == optimize_kind::levels ? 21 : 16; }
double first_value(optimize_kind kind) { return kind == optimize_kind::levels ? -10.0 : 0.0; }

// The lowest cost over every value of the acting channels, the others as in `rest`.
double lowest_by_counting(const acting_model& am, optimize_kind kind, const std::vector<int>& acting,
                          const setting8& rest)
{
    double lowest = std::numeric_limits<double>::infinity();
    const int count = value_count(kind);
    int total = 1;
    for (std::size_t a = 0; a < acting.size(); ++a) total *= count;
    for (int code = 0; code < total; ++code) {
        setting8 s = rest;
        int c = code;
        for (int e : acting) {
            s[static_cast<std::size_t>(e)] = first_value(kind) + c % count;
            c /= count;
        }
        lowest = std::min(lowest, am.cost(kind, s));
    }
    return lowest;
}

certify_result certify(const acting_model& am, optimize_kind kind, const setting8& start, double stop_cost,
                       int threads, clock_type::time_point deadline = clock_type::time_point::max(),
                       std::int64_t node_budget = std::numeric_limits<std::int64_t>::max(), bool modulo_turn = false)
{
    standalone::call_scope scope;
    const residual_model residuals(am.m.model(), kind, 10.0, y_force_offset);
    return certify_lattice(
        scope.context(), am.m.model(), residuals, kind, start, am.cost(kind, start), stop_cost, threads,
        [&](const call_context& c, const setting8& s) {
            return force_cost(c, drive_of(kind, s, 10.0), am.m.model(), y_force_offset, {});
        },
        deadline, node_budget, modulo_turn);
}

// The phase forms made blind to a common turn of every channel (blocks
// [[P, Q], [Q', P]], Q antisymmetric), the targets those of `truth` again.
void make_blind_to_turn(acting_model& am, const setting8& truth, double noise)
{
    std::mt19937 gen(3);
    std::normal_distribution<double> normal;
    for (auto* p : {&am.m.px, &am.m.py})
        for (int k = 1; k <= p->extents[0]; ++k)
            for (int r = 1; r <= 8; ++r)
                for (int c = 1; c <= 8; ++c) {
                    const double P = 0.5 * (p->at(k, r, c) + p->at(k, r + 8, c + 8));
                    const double Q = 0.5 * (p->at(k, r, c + 8) - p->at(k, c, r + 8));
                    p->at(k, r, c) = p->at(k, r + 8, c + 8) = P;
                    p->at(k, r, c + 8) = Q;
                    p->at(k, c + 8, r) = Q;
                    p->at(k, r + 8, c) = -Q;
                    p->at(k, c, r + 8) = -Q;
                }
    const drive_vector u = drive_of(optimize_kind::phases, truth, 10.0);
    for (int k = 1; k <= am.m.px.extents[0]; ++k) {
        am.m.fx.values[static_cast<std::size_t>(k - 1)] = bead_force(&am.m.px.header, k, u) * (1.0 + noise * normal(gen));
        am.m.fy.values[static_cast<std::size_t>(k - 1)] =
            bead_force(&am.m.py.header, k, u) * (1.0 + noise * normal(gen)) - y_force_offset;
    }
}

const setting8 level_truth{6, -4, 8, 2, -7, 3, 5, -1};
const setting8 step_truth{3, 14, 0, 7, 9, 2, 11, 5};

}  // namespace

// Two or three channels act, the targets out of reach: the certified cost
// is the lowest of every setting of those channels, exactly, and the
// others keep their values.
TEST(LatticeCertify, EqualsCountingEverySettingOfTheActingChannels)
{
    struct table_case {
        optimize_kind kind;
        std::vector<int> acting;
        int beads;
        double noise;
    };
    const table_case cases[] = {
        {optimize_kind::levels, {1, 5}, 3, 0.3},
        {optimize_kind::levels, {0, 3, 6}, 4, 1.0},
        {optimize_kind::levels, {2, 4, 7}, 1, 0.3},
        {optimize_kind::phases, {2, 6}, 2, 0.3},
        {optimize_kind::phases, {0, 4, 7}, 5, 1.0},
        {optimize_kind::phases, {1, 3, 5}, 1, 0.3},
    };
    unsigned seed = 40;
    for (const auto& c : cases) {
        const setting8& truth = c.kind == optimize_kind::levels ? level_truth : step_truth;
        const acting_model am(c.beads, ++seed, c.acting, c.kind, truth, c.noise);
        const setting8 start = c.kind == optimize_kind::levels ? setting8{1, 2, 3, 4, -4, -3, -2, -1}
                                                               : setting8{1, 3, 5, 7, 9, 11, 13, 15};
        const certify_result r = certify(am, c.kind, start, -1.0, 3);
        const char* kind = kind_name(c.kind);
        EXPECT_TRUE(r.certified) << kind << " " << c.acting.size();
        EXPECT_EQ(r.cost, am.cost(c.kind, r.setting)) << kind;
        EXPECT_EQ(r.cost, lowest_by_counting(am, c.kind, c.acting, start)) << kind << " " << c.acting.size();
        EXPECT_EQ(r.lower_bound, r.cost) << kind;
        EXPECT_GT(r.nodes, 0) << kind;
        for (int e = 0; e < 8; ++e) {
            const bool acts = std::find(c.acting.begin(), c.acting.end(), e) != c.acting.end();
            if (!acts) {
                EXPECT_EQ(r.setting[static_cast<std::size_t>(e)], start[static_cast<std::size_t>(e)]) << kind;
            }
        }
    }
}

// Six channels act and the targets are a setting's: from a start far from
// it (every channel moved by half the lattice), the proof finds that
// setting, or its mirror image, which meets the tolerance, on any team.
TEST(LatticeCertify, FindsAPlantedSettingFarFromTheStart)
{
    const std::vector<int> acting{0, 1, 2, 4, 5, 7};
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        const setting8& truth = kind == optimize_kind::levels ? level_truth : step_truth;
        const acting_model am(3, 7, acting, kind, truth, 0.0);
        setting8 start{};
        for (int e = 0; e < 8; ++e) {
            const double v = truth[static_cast<std::size_t>(e)];
            start[static_cast<std::size_t>(e)] = kind == optimize_kind::levels ? (v > 0 ? v - 10 : v + 10)
                                                                               : std::fmod(v + 8 + (e % 3), 16.0);
        }
        const double stop_cost = 1e-12 * am.idle_cost();
        setting8 found{};
        for (int threads : {1, 4}) {
            const certify_result r = certify(am, kind, start, stop_cost, threads);
            EXPECT_TRUE(r.certified) << kind_name(kind);
            EXPECT_LE(r.cost, stop_cost) << kind_name(kind);
            EXPECT_EQ(r.lower_bound, 0.0) << kind_name(kind);
            if (threads == 1) found = r.setting;
            EXPECT_EQ(r.setting, found) << kind_name(kind) << ", " << threads << " threads";
        }
        setting8 planted = truth, mirror = truth;
        for (int e = 0; e < 8; ++e) {
            const std::size_t c = static_cast<std::size_t>(e);
            const bool acts = std::find(acting.begin(), acting.end(), e) != acting.end();
            planted[c] = acts ? truth[c] : start[c];
            mirror[c] = acts ? (kind == optimize_kind::levels ? -truth[c] : std::fmod(truth[c] + 8, 16.0)) : start[c];
        }
        EXPECT_TRUE(found == planted || found == mirror) << kind_name(kind);
    }
}

// The setting, its cost, the certificate and the bound are the same on
// every team; only the node count may differ.
TEST(LatticeCertify, TheResultDoesNotDependOnTheTeam)
{
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        const acting_model am(2, 11, {0, 2, 3, 5, 6}, kind, kind == optimize_kind::levels ? level_truth : step_truth, 0.3);
        const setting8 start{};
        const certify_result one = certify(am, kind, start, -1.0, 1);
        ASSERT_TRUE(one.certified) << kind_name(kind);
        for (int threads : {2, 3, 7}) {
            const certify_result r = certify(am, kind, start, -1.0, threads);
            EXPECT_EQ(r.setting, one.setting) << kind_name(kind) << ", " << threads << " threads";
            EXPECT_EQ(r.cost, one.cost) << kind_name(kind);
            EXPECT_TRUE(r.certified) << kind_name(kind);
            EXPECT_EQ(r.lower_bound, one.lower_bound) << kind_name(kind);
        }
    }
}

// A deadline that has passed: no certificate, a bound no higher than the
// cost, and no setting dearer than the start.
TEST(LatticeCertify, ADeadlineLeavesNoCertificate)
{
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        const acting_model am(20, 5, all, kind, kind == optimize_kind::levels ? level_truth : step_truth, 1.0);
        const setting8 start{};
        const certify_result r = certify(am, kind, start, -1.0, 2, clock_type::now());
        EXPECT_FALSE(r.certified) << kind_name(kind);
        EXPECT_LE(r.lower_bound, r.cost) << kind_name(kind);
        EXPECT_LE(r.cost, am.cost(kind, start)) << kind_name(kind);
    }
}

// A node budget ends the search at the same boxes every time on one
// thread: no certificate, a bound no higher than the cost, nothing dearer
// than the start, and no more boxes than the budget and the first two
// depths' children.
TEST(LatticeCertify, ANodeBudgetEndsTheSearchAlikeEveryTime)
{
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        const acting_model am(20, 5, all, kind, kind == optimize_kind::levels ? level_truth : step_truth, 1.0);
        const setting8 start{};
        const auto never = clock_type::time_point::max();
        const certify_result r = certify(am, kind, start, -1.0, 1, never, 2000);
        EXPECT_FALSE(r.certified) << kind_name(kind);
        EXPECT_LE(r.lower_bound, r.cost) << kind_name(kind);
        EXPECT_LE(r.cost, am.cost(kind, start)) << kind_name(kind);
        const int count = value_count(kind);
        EXPECT_LE(r.nodes, 2000 + count * count + 2 * count) << kind_name(kind);
        const certify_result again = certify(am, kind, start, -1.0, 1, never, 2000);
        EXPECT_EQ(again.setting, r.setting) << kind_name(kind);
        EXPECT_EQ(again.cost, r.cost) << kind_name(kind);
        EXPECT_EQ(again.nodes, r.nodes) << kind_name(kind);
    }
}

// Phase forms blind to a common turn: the search modulo the turn ends at
// the whole lattice's lowest cost (to its rounding) in far fewer boxes.
TEST(LatticeCertify, FormsBlindToACommonTurnAreSearchedModuloIt)
{
    acting_model am(2, 11, {0, 2, 3, 5, 6}, optimize_kind::phases, step_truth, 0.3);
    make_blind_to_turn(am, step_truth, 0.3);
    const setting8 start{};
    const auto never = clock_type::time_point::max();
    const certify_result whole = certify(am, optimize_kind::phases, start, -1.0, 1);
    ASSERT_TRUE(whole.certified);
    const certify_result turned =
        certify(am, optimize_kind::phases, start, -1.0, 1, never, std::numeric_limits<std::int64_t>::max(), true);
    EXPECT_NEAR(turned.cost, whole.cost, 1e-12 * whole.cost);
    EXPECT_LT(4 * turned.nodes, whole.nodes);
}

// drive_optimize with certify: the info a caller reads, a time limit that
// stops the proof, and the option refused for the continuous kinds.
TEST(LatticeCertify, DriveOptimizeCertifiesOrSaysWhyNot)
{
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    for (optimize_kind kind : {optimize_kind::levels, optimize_kind::phases}) {
        const acting_model small(2, 3, {1, 4, 6}, kind, kind == optimize_kind::levels ? level_truth : step_truth, 0.5);
        optimize_options opts;
        opts.certify = true;
        opts.starts = 8;
        standalone::seed_stream(1);
        {
            standalone::call_scope scope;
            const optimize_result r = drive_optimize(scope.context(), small.m.model(), kind, opts);
            EXPECT_TRUE(r.certified) << kind_name(kind);
            EXPECT_TRUE(r.local_optimum) << kind_name(kind);
            EXPECT_EQ(r.lower_bound, r.cost) << kind_name(kind);
            EXPECT_EQ(r.cost, lowest_by_counting(small, kind, {1, 4, 6}, r.setting)) << kind_name(kind);
        }
        // A millisecond: the first start's descent alone takes longer at 300 beads.
        const acting_model hard(300, 9, all, kind, kind == optimize_kind::levels ? level_truth : step_truth, 1.0);
        opts.time_limit = 1e-3;
        opts.threads = 2;
        standalone::call_scope scope;
        const optimize_result r = drive_optimize(scope.context(), hard.m.model(), kind, opts);
        EXPECT_EQ(r.why, stop_reason::time_limit) << kind_name(kind);
        EXPECT_FALSE(r.certified) << kind_name(kind);
        EXPECT_LE(r.lower_bound, r.cost) << kind_name(kind);
        EXPECT_EQ(r.cost, hard.cost(kind, r.setting)) << kind_name(kind);
    }
    const acting_model am(2, 3, all, optimize_kind::levels, level_truth, 0.0);
    for (optimize_kind kind : {optimize_kind::amplitudes, optimize_kind::angles}) {
        optimize_options opts;
        opts.certify = true;
        standalone::call_scope scope;
        const host_error e = drivefit::testing::expect_host_error(
            [&] { drive_optimize(scope.context(), am.m.model(), kind, opts); });
        EXPECT_EQ(e.identifier(), std::string("drivefit:invalidOption")) << kind_name(kind);
    }
}

// An interrupt ends the proof with the interrupt's error, and the next
// proof runs.
TEST(LatticeCertify, AnInterruptEndsTheProof)
{
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
    const acting_model am(20, 5, all, optimize_kind::phases, step_truth, 1.0);
    standalone::set_interrupt_requested(true);
    const host_error e = drivefit::testing::expect_host_error(
        [&] { certify(am, optimize_kind::phases, setting8{}, -1.0, 3); });
    standalone::set_interrupt_requested(false);
    EXPECT_EQ(e.identifier(), std::string(error_id::interrupted));
    const acting_model small(2, 3, {1, 4}, optimize_kind::phases, step_truth, 0.5);
    EXPECT_TRUE(certify(small, optimize_kind::phases, setting8{}, -1.0, 3).certified);
}
