// The searches from C++: a small force model, the best setting of it
// (drive_optimize), reproducible runs from a stream of the program's own, the
// cost of every result, and an error as the exception it arrives as.
//
//   cmake --install build --prefix /tmp/drivefit
//   cmake -S examples/cpp -B build-example -DCMAKE_PREFIX_PATH=/tmp/drivefit
//   cmake --build build-example && build-example/drivefit_example
// or, without CMake:
//   export PKG_CONFIG_PATH=/tmp/drivefit/lib/pkgconfig
//   g++ examples/cpp/main.cpp $(pkg-config --cflags --libs drivefit) -o drivefit_example
#include <cmath>
#include <cstdio>
#include <drivefit/searches.hpp>

namespace {

// Three beads whose matrices couple neighbouring channels, and the targets
// that the amplitudes `truth` meet exactly.
drivefit::bead_model small_model()
{
    const drivefit::channel_values truth = {3, -2, 5, 0, -4, 1, 2, -1};
    drivefit::bead_model m(3);
    for (int k = 1; k <= 3; ++k) {
        for (int i = 1; i <= 16; ++i) {
            for (int j = 1; j <= 16; ++j) {
                double coupling = 1e-17 * std::cos(0.7 * k + 0.3 * i * j);
                m.px_at(k, i, j) = coupling;
                m.py_at(k, i, j) = coupling * std::sin(0.5 * (i + j + k));
            }
        }
        double fx = 0.0, fy = 0.0;
        for (int i = 1; i <= 8; ++i)
            for (int j = 1; j <= 8; ++j) {
                fx += truth[i - 1] * m.px_at(k, i, j) * truth[j - 1];
                fy += truth[i - 1] * m.py_at(k, i, j) * truth[j - 1];
            }
        m.fx[k - 1] = fx;
        m.fy[k - 1] = fy - 3.339997057833991e-11;  // the searches subtract this offset
    }
    return m;
}

// Every pair of amplitudes within `span` levels (a(j+1) - a(i) is the sum of
// d(i ... j)), and the first difference not negative.
drivefit::difference_constraints span_constraints(double span)
{
    drivefit::difference_constraints c;
    int row = 0;
    for (int i = 0; i < 7; ++i)
        for (int j = i; j < 7; ++j, row += 2) {
            for (int col = i; col <= j; ++col) {
                c.A[row + 57 * col] = 1.0;
                c.A[row + 1 + 57 * col] = -1.0;
            }
            c.b[row] = c.b[row + 1] = span;
        }
    c.A[56] = -1.0;  // row 57: -d(1) <= 0
    return c;
}

// A result and the cost of its drive, the one the search minimised.
void print(const char* name, const drivefit::channel_values& values, double cost)
{
    std::printf("%-20s", name);
    for (double v : values) std::printf(" %5.3g", v + 0.0);  // -0 printed as 0
    std::printf("   cost %.6g\n", cost);
}

}  // namespace

int main()
{
    using namespace drivefit;
    const bead_model model = small_model();
    const channel_values zero_levels = {10, 10, 10, 10, 10, 10, 10, 10};  // amplitude 0

    // The best setting of integer amplitudes, and of continuous ones within
    // 12 levels of each other; the cost of a setting is the one drive_cost
    // gives its drive.
    optimize::optimize_options options;
    mt19937_state optimize_stream(2026);
    const optimize::optimize_result levels =
        drive_optimize(model, optimize::optimize_kind::levels, options, optimize_stream);
    const difference_constraints within_12 = span_constraints(12.0);
    options.constraint_rows = difference_constraints::rows;
    options.A = within_12.A.data();
    options.b = within_12.b.data();
    const optimize::optimize_result amplitudes =
        drive_optimize(model, optimize::optimize_kind::amplitudes, options, optimize_stream);
    for (const auto* r : {&levels, &amplitudes}) {
        print(r == &levels ? "drive_optimize levels" : "drive_optimize ampl.", r->setting, r->cost);
        std::printf("%-20s %d starts, %lld evaluations, stopped by %s\n", "", r->starts_run,
                    static_cast<long long>(r->evaluations), optimize::stop_name(r->why));
        if (drive_cost(model, amplitude_drive(r->setting)) != r->cost) {
            std::printf("drive_optimize's cost is not drive_cost's\n");
            return 1;
        }
    }

    // The same stream state gives the same run, bit for bit, and the cost of
    // its result is the cost it returned.
    const mt19937_state seeded(2026);
    mt19937_state stream = seeded;
    const search_result first = level_search(model, zero_levels, stream);
    stream = seeded;
    const search_result again = level_search(model, zero_levels, stream);
    print("level_search", first.values, first.cost);
    if (first.values != again.values || first.cost != again.cost ||
        drive_cost(model, amplitude_drive(first.values)) != first.cost) {
        std::printf("the same seed gave different runs, or another cost\n");
        return 1;
    }

    stream = seeded;
    const search_result phases = angle_search(model, 10.0, channel_values{}, stream);
    print("angle_search", phases.values, phases.cost);
    stream = seeded;
    const channel_values multi = level_search_multi(model, stream);
    print("level_search_multi", multi, drive_cost(model, amplitude_drive(multi)));
    stream = seeded;
    const channel_values phase_multi = angle_search_multi(model, stream);
    print("angle_search_multi", phase_multi, drive_cost(model, phase_drive(10.0, phase_multi)));

    // level_search_polish subtracts another offset from the y-force: its
    // targets are converted first, or it minimises the wrong cost. It draws
    // from the four streams of its searcher.
    const bead_model polish_model =
        convert_fy(model, search_name::level_search, search_name::level_search_polish);
    polish_searcher polish;
    const channel_values polished = polish.search(polish_model, span_constraints(20.0));
    print("level_search_polish", polished,
          drive_cost(polish_model, amplitude_drive(polished), search_name::level_search_polish));

    // Errors arrive as host_error with the plug-ins' identifiers.
    try {
        level_search(model, {21, 10, 10, 10, 10, 10, 10, 10}, stream);
        std::printf("a start level of 21 was accepted\n");
        return 1;
    } catch (const host_error& e) {
        // what() opens with what is wrong, then the technical text in brackets.
        std::printf("start level 21: %s\n  %s\n", e.identifier().c_str(), e.what());
    }
    return 0;
}
