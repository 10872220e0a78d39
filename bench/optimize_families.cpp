// drive_optimize on model families it was not tuned to: one line per solve,
// for bench/compare_optimize_builds.py to put two builds side by side.
//
//   build/bench/drivefit_optimize_families [runs] [threads] [case | ~part | list]
//
// Each line: family kind N targets run cost idle reference ms starts stop.
// The families: the example's physics (1 to 1000 beads), random symmetric
// and non-symmetric 16 x 16 forms, a zero y stack, rank-one forms, two
// identical beads; targets of a known setting ("known"), the same with
// noise of 3, 30 or 100 %, and for "amplitudes" constraint rows active at
// the known setting ("active") or excluding it ("excluded"). The reference
// of targets without a known optimum is the best of 256 starts at tolerance
// 0 when REFERENCE=1 is set, else the cost itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "field_model.hpp"
#include "known_settings.hpp"
#include "host/standalone_host.hpp"
#include "optimize/drive_optimize.hpp"

using namespace drivefit;
using namespace drivefit::optimize;

namespace {

struct family_case {
    const char* family;
    optimize_kind kind;
    int beads;
    const char* targets;  // known, noise3, noise30, noise100, active, excluded
    double amplitude;
};

// The stacks of a family; targets are set afterwards.
void fill_family(testing::model_fixture& m, const std::string& family, int n, std::mt19937& gen)
{
    std::normal_distribution<double> z(0.0, 1e-17), unit(0.0, 1.0);
    if (family == "field" || family == "zero_y") {
        bench::fill_field_model(m, bench::random_beads(n, gen));
        if (family == "zero_y")
            for (auto& v : m.py.values) v = 0.0;
    } else if (family == "twin") {
        auto beads = bench::random_beads(n, gen);
        beads[1] = beads[0];
        bench::fill_field_model(m, beads);
    } else if (family == "sym16" || family == "nonsym16") {
        for (auto* p : {&m.px, &m.py})
            for (int k = 1; k <= n; ++k)
                for (int c = 1; c <= 16; ++c)
                    for (int r = 1; r <= 16; ++r) {
                        if (family == "sym16" && r < c) continue;
                        p->at(k, r, c) = z(gen);
                        if (family == "sym16") p->at(k, c, r) = p->at(k, r, c);
                    }
    } else if (family == "rank1") {
        for (auto* p : {&m.px, &m.py})
            for (int k = 1; k <= n; ++k) {
                double w[16];
                for (double& v : w) v = std::sqrt(1e-17) * unit(gen);
                for (int c = 1; c <= 16; ++c)
                    for (int r = 1; r <= 16; ++r) p->at(k, r, c) = w[r - 1] * w[c - 1];
            }
    }
}

// Rows on the differences of the known setting: three of them held at
// their value and one combination of all, active there; "excluded" moves
// the combination's bound below it.
void constraint_rows(const setting8& s, bool excluded, std::mt19937& gen, std::vector<double>& A,
                     std::vector<double>& b)
{
    double d[7];
    for (int j = 0; j < 7; ++j) d[j] = s[static_cast<std::size_t>(j + 1)] - s[static_cast<std::size_t>(j)];
    std::uniform_int_distribution<int> pick(0, 6);
    std::normal_distribution<double> z(0.0, 1.0);
    const int rows = 6;
    A.assign(7 * rows, 0.0);
    b.assign(rows, 0.0);
    for (int i = 0; i < 3; ++i) {
        const int j = pick(gen);
        const double sign = z(gen) < 0 ? -1.0 : 1.0;
        A[static_cast<std::size_t>(i + rows * j)] = sign;
        b[static_cast<std::size_t>(i)] = sign * d[j];
    }
    for (int i = 3; i < rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 7; ++j) {
            const double a = z(gen);
            A[static_cast<std::size_t>(i + rows * j)] = a;
            sum += a * d[j];
        }
        b[static_cast<std::size_t>(i)] = sum - (excluded && i == rows - 1 ? 3.0 : 0.0);
    }
}

std::vector<family_case> all_cases()
{
    std::vector<family_case> cases;
    const optimize_kind kinds[] = {optimize_kind::levels, optimize_kind::amplitudes,
                                   optimize_kind::phases, optimize_kind::angles};
    for (optimize_kind k : kinds) {
        for (int n : {1, 2, 3, 10, 100}) {
            cases.push_back({"field", k, n, "known", 10});
            cases.push_back({"field", k, n, "noise30", 10});
        }
        cases.push_back({"field", k, 10, "noise3", 10});
        cases.push_back({"field", k, 10, "noise100", 10});
        for (const char* f : {"sym16", "nonsym16"}) {
            cases.push_back({f, k, 5, "known", 10});
            cases.push_back({f, k, 5, "noise30", 10});
        }
        for (const char* f : {"zero_y", "rank1", "twin"}) cases.push_back({f, k, 5, "known", 10});
        if (k == optimize_kind::phases || k == optimize_kind::angles)
            for (double a : {1.0, 7.5})
                for (int n : {2, 10}) cases.push_back({"field", k, n, "known", a});
        if (k == optimize_kind::amplitudes)
            for (const char* f : {"field", "sym16"})
                for (const char* t : {"active", "excluded"}) cases.push_back({f, k, f[0] == 'f' ? 10 : 5, t, 10});
        cases.push_back({"field", k, 1000, "known", 10});
        cases.push_back({"field", k, 1000, "noise30", 10});
    }
    return cases;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
    const std::string filter = argc > 3 ? argv[3] : "";
    const bool reference = std::getenv("REFERENCE") && std::string(std::getenv("REFERENCE")) == "1";
    for (const family_case& fc : all_cases()) {
        char name[160];
        std::snprintf(name, sizeof name, "%s/%s/%d/%s/%g", fc.family, kind_name(fc.kind), fc.beads,
                      fc.targets, fc.amplitude);
        if (filter == "list") {
            std::printf("%s\n", name);
            continue;
        }
        // A filter names one case, or with a leading ~ every case whose name holds the rest.
        const bool chosen = filter.empty() || filter == name ||
                            (filter[0] == '~' && std::string(name).find(filter.substr(1)) != std::string::npos);
        if (!chosen) continue;
        const int case_runs = fc.beads >= 1000 ? std::max(1, runs / 5) : runs;
        for (int r = 0; r < case_runs; ++r) {
            std::mt19937 gen(static_cast<unsigned>(std::hash<std::string>{}(name) % 100000u) * 1000u +
                             static_cast<unsigned>(r));
            testing::model_fixture m(fc.beads);
            fill_family(m, fc.family, fc.beads, gen);
            const std::string targets = fc.targets;
            const optimize_kind target_kind =
                targets == "active" || targets == "excluded" ? optimize_kind::amplitudes : fc.kind;
            const setting8 truth = bench::known_setting(target_kind, gen);
            bench::set_targets(m, drive_of(fc.kind, truth, fc.amplitude));
            if (targets.rfind("noise", 0) == 0) {
                std::normal_distribution<double> z(0.0, std::atof(targets.c_str() + 5) / 100.0);
                for (auto* t : {&m.fx, &m.fy})
                    for (auto& v : t->values) v = (v + (t == &m.fy ? y_force_offset : 0.0)) * (1.0 + z(gen)) -
                                                  (t == &m.fy ? y_force_offset : 0.0);
            }
            std::vector<double> A, b;
            optimize_options opts;
            opts.threads = threads;
            opts.amplitude = fc.amplitude;
            if (targets == "active" || targets == "excluded") {
                constraint_rows(truth, targets == "excluded", gen, A, b);
                opts.constraint_rows = static_cast<std::int32_t>(b.size());
                opts.A = A.data();
                opts.b = b.data();
            }
            standalone::seed_stream(static_cast<std::uint32_t>(r + 1));
            standalone::call_scope scope;
            const double idle = force_cost(scope.context(), drive_vector{}, m.model(), y_force_offset, {});
            const auto t0 = std::chrono::steady_clock::now();
            const optimize_result res = drive_optimize(scope.context(), m.model(), fc.kind, opts);
            const double ms = 1e3 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            double ref = res.cost;
            if (reference && targets != "known" && targets != "active" && fc.beads <= 100) {
                optimize_options wide = opts;
                wide.starts = 256;
                wide.tolerance = 0.0;
                wide.threads = 0;
                standalone::seed_stream(static_cast<std::uint32_t>(r + 100000));
                standalone::call_scope wide_scope;
                ref = std::min(ref, drive_optimize(wide_scope.context(), m.model(), fc.kind, wide).cost);
            }
            std::printf("%s %s %d %s/%g %d %.17g %.17g %.17g %.4f %d %s\n", fc.family, kind_name(fc.kind),
                        fc.beads, fc.targets, fc.amplitude, r, res.cost, idle, ref, ms, res.starts_run,
                        stop_name(res.why));
            std::fflush(stdout);
        }
    }
    return 0;
}
