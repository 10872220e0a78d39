// drive_optimize of one build, through its C++ API, for the benchmark's
// harness: the harness builds this program against each build it measures.
//
//   optimize_driver MODELS   then on standard input, one request a line:
//   solve <model> <seed> <threads> <time_limit> <starts>
//     threads 0: the default team; time_limit "inf": none; starts 0: the default
//   answer: ok <cost> <wall seconds> <info seconds> <starts run> <threads> <stop> <8 values>
//     (for "drives" 16: the drive entries), or unknown-kind from a build
//     from before the kind
#include <chrono>
#include <cmath>
#include <cstdio>
#include <drivefit/searches.hpp>
#include <string>

#include "bench_model.hpp"

namespace {

drivefit::optimize::optimize_kind kind_of(bench::kind_code k)
{
    using drivefit::optimize::optimize_kind;
    switch (k) {
    case bench::kind_code::levels: return optimize_kind::levels;
    case bench::kind_code::amplitudes: return optimize_kind::amplitudes;
    case bench::kind_code::phases: return optimize_kind::phases;
    case bench::kind_code::angles: return optimize_kind::angles;
    case bench::kind_code::drives: return static_cast<optimize_kind>(4);  // named in newer builds only
    }
    return optimize_kind::levels;
}

// Builds from before the kind "drives" have no complex result.
template <class Result>
constexpr bool has_drives = requires(const Result& r) { r.drive; };

// The values of a result: eight, or the sixteen drive entries of "drives".
template <class Result>
std::string values_of(const Result& r, bool drives)
{
    if constexpr (has_drives<Result>) {
        if (drives) {
            double u[16];
            for (std::size_t e = 0; e < 8; ++e) {
                u[e] = r.drive[e].real();
                u[e + 8] = r.drive[e].imag();
            }
            return bench::format_values(u, 16);
        }
    }
    return bench::format_values(r.setting.data(), 8);
}

drivefit::bead_model owned(const bench::model_record& m)
{
    drivefit::bead_model b(m.beads);
    b.px = m.px;
    b.py = m.py;
    b.fx = m.fx;
    b.fy = m.fy;
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODELS\n", argv[0]);
        return 2;
    }
    const std::vector<bench::model_record> models = bench::read_models(argv[1]);
    return bench::serve(models, [](const bench::model_record& m, std::uint32_t seed, std::istream& args) {
        int threads = 0, starts = 0;
        std::string limit;
        if (!(args >> threads >> limit >> starts)) throw std::runtime_error("expected threads time_limit starts");
        const bool drives = m.kind == bench::kind_code::drives;
        if (drives && !has_drives<drivefit::optimize::optimize_result>) return std::string("unknown-kind");
        const drivefit::bead_model model = owned(m);
        drivefit::optimize::optimize_options options;
        options.threads = threads;
        if (limit != "inf") options.time_limit = std::stod(limit);
        if (starts > 0) options.starts = starts;
        options.amplitude = m.amplitude;
        if (m.constraint_rows > 0) {
            options.constraint_rows = m.constraint_rows;
            options.A = m.A.data();
            options.b = m.b.data();
        }
        drivefit::mt19937_state stream(seed);
        const auto began = std::chrono::steady_clock::now();
        const drivefit::optimize::optimize_result r =
            drivefit::drive_optimize(model, kind_of(m.kind), options, stream);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char head[160];
        std::snprintf(head, sizeof head, "ok %.17g %.9g %.9g %d %d %s", r.cost, wall, r.seconds, r.starts_run,
                      r.threads, drivefit::optimize::stop_name(r.why));
        return std::string(head) + values_of(r, drives);
    });
}
