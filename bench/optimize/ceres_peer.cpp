// The multistart Levenberg-Marquardt peer on Ceres Solver: the residuals of
// the cost with their exact Jacobian, drive_optimize's starts (eight uniforms
// each from the same stream) and its stop rule (the first start within its
// default tolerance ends the search). Amplitudes stay in [-10, 10] by Ceres's
// bounds. Each start descends loosely (drive_optimize's tolerance for its
// starts); for the continuous kinds the best eight distinct end points are
// then descended to the end, and for the lattice kinds each end point is
// rounded and then moved one channel at a time while the cost falls.
// Constraints A d <= b are beyond it.
//
//   ceres_peer MODELS   then on standard input, one request a line:
//   solve <model> <seed> <starts>
//   answer: ok <cost> <wall seconds> <starts run> <8 values>
#include <ceres/ceres.h>
#include <glog/logging.h>

#include <chrono>
#include <cstdio>
#include <drivefit/mt19937.hpp>
#include <string>

#include "peer_forms.hpp"

namespace {

class force_residuals final : public ceres::CostFunction {
public:
    explicit force_residuals(const bench::forms& F) : F_(F)
    {
        set_num_residuals(F.count());
        mutable_parameter_block_sizes()->push_back(8);
    }
    bool Evaluate(double const* const* x, double* r, double** jac) const override
    {
        F_.residuals(x[0], r, jac ? jac[0] : nullptr);
        return true;
    }

private:
    const bench::forms& F_;
};

ceres::Solver::Options solver_options(double function_tolerance)
{
    ceres::Solver::Options o;
    o.minimizer_type = ceres::TRUST_REGION;
    o.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    o.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;  // tall and 8 wide
    o.max_num_iterations = 200;
    o.function_tolerance = function_tolerance;
    o.gradient_tolerance = 1e-16;
    o.parameter_tolerance = 1e-11;
    o.num_threads = 1;
    o.logging_type = ceres::SILENT;
    o.minimizer_progress_to_stdout = false;
    return o;
}

// The setting an end point stands for: angles wrapped into one turn.
bench::setting8 continuous_setting(bench::kind_code kind, const double* x)
{
    bench::setting8 s{};
    for (int e = 0; e < 8; ++e)
        s[static_cast<std::size_t>(e)] = kind == bench::kind_code::angles ? x[e] - 16.0 * std::floor(x[e] / 16.0) : x[e];
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODELS\n", argv[0]);
        return 2;
    }
    // Ceres reports a failed factorisation (a singular step, on the
    // degenerate models) as a warning and then damps more: errors only.
    FLAGS_minloglevel = google::GLOG_ERROR;
    google::InitGoogleLogging(argv[0]);
    const std::vector<bench::model_record> models = bench::read_models(argv[1]);
    const ceres::Solver::Options loose = solver_options(1e-8), tight = solver_options(1e-15);
    constexpr int polished = 8;
    return bench::serve(models, [&](const bench::model_record& m, std::uint32_t seed, std::istream& args) {
        int starts = 0;
        if (!(args >> starts) || starts < 1) throw std::runtime_error("expected starts");
        if (m.constraint_rows > 0) throw std::runtime_error("no linear constraints in this peer");
        const auto began = std::chrono::steady_clock::now();
        const bench::forms F(m);
        bench::lattice_descent descent(F);
        force_residuals residuals(F);
        double x[8];
        ceres::Problem::Options po;
        po.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        ceres::Problem problem(po);
        problem.AddResidualBlock(&residuals, nullptr, x);
        if (bench::is_amplitude_kind(m.kind))
            for (int e = 0; e < 8; ++e) {
                problem.SetParameterLowerBound(x, e, -10.0);
                problem.SetParameterUpperBound(x, e, 10.0);
            }
        const double tolerance = 1e-12 * F.idle_cost();
        drivefit::mt19937_state stream(seed);
        bench::setting8 best{};
        double best_cost = std::numeric_limits<double>::infinity();
        std::vector<std::pair<double, bench::setting8>> ends;  // continuous kinds
        int run = 0;
        while (run < starts && !(best_cost <= tolerance)) {
            double uniforms[8];
            for (double& u : uniforms) u = drivefit::mt_uniform(stream);
            const bench::setting8 start = bench::start_point(m.kind, uniforms);
            std::copy(start.begin(), start.end(), x);
            ceres::Solver::Summary summary;
            ceres::Solve(loose, &problem, &summary);
            ++run;
            bench::setting8 s{};
            double c;
            if (bench::is_lattice(m.kind)) {
                s = bench::round_to_lattice(m.kind, x);
                c = descent.descend(s, false);
            } else {
                s = continuous_setting(m.kind, x);
                c = F.cost(s.data());
                ends.emplace_back(c, s);
            }
            if (c < best_cost) best_cost = c, best = s;
        }
        if (!(best_cost <= tolerance) && !ends.empty()) {
            std::stable_sort(ends.begin(), ends.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<bench::setting8> seen;
            for (const auto& [c, s] : ends) {
                if (static_cast<int>(seen.size()) >= polished) break;
                if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
                seen.push_back(s);
                std::copy(s.begin(), s.end(), x);
                ceres::Solver::Summary summary;
                ceres::Solve(tight, &problem, &summary);
                const bench::setting8 t = continuous_setting(m.kind, x);
                const double ct = F.cost(t.data());
                if (ct < best_cost) best_cost = ct, best = t;
            }
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char head[96];
        std::snprintf(head, sizeof head, "ok %.17g %.9g %d", best_cost, wall, run);
        return std::string(head) + bench::format_values(best.data(), 8);
    });
}
