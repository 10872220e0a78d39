// A peer for the lattice kinds: from each of many random lattice points, the
// best move of one channel, or else of two channels together, until neither
// lowers the cost; the best end point of all starts. It stops at the first
// start within drive_optimize's default tolerance, as drive_optimize does.
//
//   sweep_peer MODELS   then on standard input, one request a line:
//   solve <model> <seed> <starts>
//   answer: ok <cost> <wall seconds> <starts run> <8 values>
#include <chrono>
#include <cstdio>
#include <drivefit/mt19937.hpp>
#include <string>

#include "peer_forms.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODELS\n", argv[0]);
        return 2;
    }
    const std::vector<bench::model_record> models = bench::read_models(argv[1]);
    return bench::serve(models, [](const bench::model_record& m, std::uint32_t seed, std::istream& args) {
        int starts = 0;
        if (!(args >> starts) || starts < 1) throw std::runtime_error("expected starts");
        if (!bench::is_lattice(m.kind)) throw std::runtime_error("a lattice kind only");
        const auto began = std::chrono::steady_clock::now();
        const bench::forms F(m);
        bench::lattice_descent descent(F);
        const double tolerance = 1e-12 * F.idle_cost();
        drivefit::mt19937_state stream(seed);
        bench::setting8 best{};
        double best_cost = std::numeric_limits<double>::infinity();
        int run = 0;
        while (run < starts && !(best_cost <= tolerance)) {
            double uniforms[8];
            for (double& u : uniforms) u = drivefit::mt_uniform(stream);
            const bench::setting8 x = bench::start_point(m.kind, uniforms);
            bench::setting8 s = bench::round_to_lattice(m.kind, x.data());
            const double c = descent.descend(s, true);
            ++run;
            if (c < best_cost) best_cost = c, best = s;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char head[96];
        std::snprintf(head, sizeof head, "ok %.17g %.9g %d", best_cost, wall, run);
        return std::string(head) + bench::format_values(best.data(), 8);
    });
}
