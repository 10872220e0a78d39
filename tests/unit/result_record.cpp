// The bits of results that a build on another platform must reproduce: the
// MT19937 stream, the cost on every vector unit this processor has, the four
// annealing searches and drive_optimize on the standalone stream, the
// refinement with teams of one to four threads, the C library's exp, sin,
// cos and asin on inputs the searches meet, and our own sin, cos and atan2,
// which must not depend on it.
//
//   drivefit_result_record              prints "key value ..." lines
//   drivefit_result_record --check F    compares them with the record F
//
// A record line is "LIBC key value ...": LIBC is "any" where the bits must
// be the same everywhere, or the C library ("glibc", "mingw") whose exp, sin
// and cos (or asin) the result depends on, where those give other bits than
// elsewhere.
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "anneal/anneal_amplitudes.hpp"
#include "drivefit/searches.hpp"
#include "core/force_model.hpp"
#include "core/packed_model.hpp"
#include "core/portable_math.hpp"
#include "core/simd_path.hpp"
#include "optimize/drive_optimize.hpp"
#include "drivefit/mt19937.hpp"
#include "bit_record.hpp"
#include "test_support.hpp"

using namespace drivefit;
using testing::bits;
using testing::record;

namespace {

// FNV-1a over the bit patterns of many results: one line for a sweep.
struct digest {
    std::uint64_t h = 0xcbf29ce484222325u;
    void add(double v)
    {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        for (int i = 0; i < 8; ++i) h = (h ^ ((b >> (8 * i)) & 0xff)) * 0x100000001b3u;
    }
    std::string text() const
    {
        char s[20];
        std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(h));
        return s;
    }
};

void record_stream(record& r)
{
    mt19937_state s;
    mt_seed(s, 5489);
    std::uint32_t word = 0;
    for (int i = 0; i < 10000; ++i) word = mt_next(s);
    r["mt19937.word10000"] = std::to_string(word);
    mt_seed(s, 2026);
    std::array<double, 4> u;
    for (double& x : u) x = mt_uniform(s);
    r["mt19937.uniforms"] = bits(u);
}

// Six beads of moderate forces, from the stream of seed 7.
struct record_model : testing::model_fixture {
    record_model() : model_fixture(6)
    {
        mt19937_state s;
        mt_seed(s, 7);
        fill([&] { return (2.0 * mt_uniform(s) - 1.0) * 1e-15; });
    }
};

bead_model api_model(const testing::model_fixture& m)
{
    bead_model b(m.fx.extents[0]);
    b.px = m.px.values;
    b.fx = m.fx.values;
    b.py = m.py.values;
    b.fy = m.fy.values;
    return b;
}

void record_kernels(record& r, const testing::model_fixture& m)
{
    const double inf = std::numeric_limits<double>::infinity();
    const drive_vector drives[] = {
        {3, -7, 10, 0, -1, 5, -10, 2},
        {9.2, -3.8, 0.5, 7.7, -10, 2.25, -6.1, 4.4, 1.3, -8.8, 5.5, -0.7, 3.3, -2.2, 6.6, -9.9},
        {1, -inf, 2, 0, 1e300, -0.0, 17, -1e-300},
    };
    const cost_sites& sites = amplitude_anneal_default_sites.start_cost;
    for (std::size_t d = 0; d < std::size(drives); ++d) {
        const std::string key = "cost.drive" + std::to_string(d + 1);
        {
            standalone::call_scope call;
            r[key + ".reference"] = bits(force_cost_reference(call.context(), drives[d], m.model(),
                                                              y_force_offset, sites));
        }
        for (simd_path p : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
            if (!simd_path_available(p)) continue;
            const packed_model packed(m.model(), p);
            standalone::call_scope call;
            r[key + "." + simd_path_name(p)] =
                bits(force_cost(call.context(), drives[d], packed.model(), y_force_offset, sites));
        }
    }
}

void record_searches(record& r, const bead_model& model)
{
    mt19937_state stream;
    mt_seed(stream, 2026);
    const search_result levels = level_search(model, {0, 20, 10, 5, 15, 3, 17, 10}, stream);
    r["level_search"] = bits(levels.values) + " " + bits(levels.cost);
    const search_result phases = angle_search(model, 10, {0, 4.5, 8, 12, 15.75, 2, 6, 1}, stream);
    r["angle_search"] = bits(phases.values) + " " + bits(phases.cost);
    r["level_search_multi"] = bits(level_search_multi(model, stream));
    r["angle_search_multi"] = bits(angle_search_multi(model, stream));
    optimize::optimize_options few_starts;
    few_starts.starts = 4;
    const optimize::optimize_result best =
        drive_optimize(model, optimize::optimize_kind::amplitudes, few_starts, stream);
    r["drive_optimize"] = bits(best.setting) + " " + bits(best.cost);
    // The phase kinds form their drives with sin and cos of their own.
    for (const auto& [name, kind] : {std::pair{"phases", optimize::optimize_kind::phases},
                                     std::pair{"angles", optimize::optimize_kind::angles}}) {
        const optimize::optimize_result phase_best = drive_optimize(model, kind, few_starts, stream);
        r[std::string("drive_optimize.") + name] = bits(phase_best.setting) + " " + bits(phase_best.cost);
    }

    // The seven differences between -20 and 20; the other rows hold always.
    difference_constraints c;
    for (int j = 0; j < 7; ++j) {
        c.A[j + 57 * j] = 1.0;
        c.b[j] = 20.0;
        c.A[(7 + j) + 57 * j] = -1.0;
        c.b[7 + j] = 20.0;
    }
    for (int i = 14; i < 57; ++i) c.b[i] = 1.0;
    // Each team's first search: that of a plug-in just loaded with
    // OMP_NUM_THREADS = team.
    for (int team = 1; team <= 4; ++team) {
        omp_set_num_threads(team);
        polish_searcher searcher;
        r["level_search_polish.team" + std::to_string(team)] = bits(searcher.search(model, c));
    }
}

// Fifty beads of the same kind, from the stream of seed 8: a hundred
// residuals, where the phase kinds screen their first starts on a few of
// them. Targets out of reach (the screen meets nothing, and the starts run
// as without it), then targets that a setting of each kind meets.
void record_screened_searches(record& r)
{
    testing::model_fixture m(50);
    mt19937_state s;
    mt_seed(s, 8);
    m.fill([&] { return (2.0 * mt_uniform(s) - 1.0) * 1e-15; });
    mt19937_state stream;
    mt_seed(stream, 2026);
    const std::pair<const char*, optimize::optimize_kind> kinds[] = {{"phases", optimize::optimize_kind::phases},
                                                                     {"angles", optimize::optimize_kind::angles}};
    for (const auto& [name, kind] : kinds) {
        const optimize::optimize_result far = drive_optimize(api_model(m), kind, {}, stream);
        r[std::string("drive_optimize.") + name + ".fifty_beads"] = bits(far.setting) + " " + bits(far.cost);
    }
    for (const auto& [name, kind] : kinds) {
        const drive_vector u = optimize::drive_of(kind, {3, 14, 0, 7, 9, 2, 11, 5}, 10.0);
        for (int k = 1; k <= 50; ++k) {
            m.fx.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.px.header, k, u);
            m.fy.values[static_cast<std::size_t>(k - 1)] = bead_force(&m.py.header, k, u) - y_force_offset;
        }
        const optimize::optimize_result met = drive_optimize(api_model(m), kind, {}, stream);
        r[std::string("drive_optimize.") + name + ".fifty_beads_met"] = bits(met.setting) + " " + bits(met.cost);
    }
}

// The C library on the lattice angles of the phases (the drive's cos and
// sin), and in sweeps like the arguments the searches pass: acceptance
// exponents, phases between the steps, the constrained wrapper's sine of
// free values and arcsine of its scaled start.
void record_libc(record& r)
{
    constexpr double step_angle = 0.39269908169872414;
    std::array<double, 32> lattice;
    for (int p = 0; p < 16; ++p) {
        lattice[2 * p] = std::cos(p * step_angle);
        lattice[2 * p + 1] = std::sin(p * step_angle);
    }
    r["libc.lattice_cos_sin"] = bits(lattice);

    mt19937_state s;
    mt_seed(s, 11);
    digest e, cs, sn, as;
    for (int i = 0; i < 100000; ++i) {
        e.add(std::exp(-50.0 * mt_uniform(s)));
        const double theta = 16.0 * mt_uniform(s) * step_angle;
        cs.add(std::cos(theta));
        cs.add(std::sin(theta));
        sn.add(std::sin(40.0 * mt_uniform(s) - 20.0));
        as.add(std::asin(2.0 * mt_uniform(s) - 1.0));
    }
    r["libc.exp_sweep"] = e.text();
    r["libc.phase_cos_sin_sweep"] = cs.text();
    r["libc.sin_sweep"] = sn.text();
    r["libc.asin_sweep"] = as.text();
}

// Our sin, cos and atan2 on the same kind of sweep: the same everywhere.
void record_portable(record& r)
{
    mt19937_state s;
    mt_seed(s, 13);
    digest trig, angle;
    for (int i = 0; i < 100000; ++i) {
        const portable::sin_cos t = portable::sincos(40.0 * mt_uniform(s) - 20.0);
        trig.add(t.sin);
        trig.add(t.cos);
        const double y = 2.0 * mt_uniform(s) - 1.0;  // drawn in this order on every compiler
        const double x = 2.0 * mt_uniform(s) - 1.0;
        angle.add(portable::atan2(y, x));
    }
    r["portable.sincos_sweep"] = trig.text();
    r["portable.atan2_sweep"] = angle.text();
}

record make_record()
{
    record r;
    record_stream(r);
    const record_model m;
    record_kernels(r, m);
    record_searches(r, api_model(m));
    record_screened_searches(r);
    record_libc(r);
    record_portable(r);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const record r = make_record();
    if (argc == 3 && std::string(argv[1]) == "--check")
        return testing::check_record(r, argv[2], testing::missing_keys::listed);
    for (const auto& [key, value] : r) std::printf("%s %s\n", key.c_str(), value.c_str());
    return 0;
}
