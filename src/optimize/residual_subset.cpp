/*
 * Picks evenly spaced residuals from those whose forms are not all zero, and builds from them a
 * smaller model with the cost at which a descent on it may stop. The indices are gathered in model
 * order and thinned by position, so the same model and count give the same subset. An empty
 * optional means there is no subset to screen on.
 */
#include "optimize/residual_subset.hpp"

#include <algorithm>
#include <cmath>

namespace drivefit::optimize {

namespace {

// The residuals whose forms are not all zero.
template <int Unknowns>
std::vector<int> used_residuals(const residual_model_of<Unknowns>& model)
{
    std::vector<int> in_use;
    for (int i = 0; i < model.residual_count(); ++i)
        if (model.in_use(i)) in_use.push_back(i);
    return in_use;
}

std::vector<int> spread(const std::vector<int>& from, int count)
{
    const long long M = static_cast<long long>(from.size());
    // K never exceeds M, so the positions k M / K strictly increase and no residual is taken
    // twice: M = 10, K = 4 gives 0, 2, 5, 7. A count of zero or less gives an empty list.
    const long long K = std::min<long long>(M, std::max(count, 0));
    std::vector<int> chosen(static_cast<std::size_t>(K));
    for (long long k = 0; k < K; ++k) chosen[static_cast<std::size_t>(k)] = from[static_cast<std::size_t>(k * M / K)];
    return chosen;
}

}  // namespace

template <int Unknowns>
std::vector<int> spread_residuals(const residual_model_of<Unknowns>& model, int count)
{
    return spread(used_residuals(model), count);
}

template <int Unknowns>
std::optional<residual_subset_of<Unknowns>> screening_subset(const residual_model_of<Unknowns>& model,
                                                             double tolerance)
{
    // Written as a negation so that a NaN tolerance is turned away too.
    if (!(tolerance > 0.0)) return std::nullopt;
    const std::vector<int> in_use = used_residuals(model);
    if (static_cast<int>(in_use.size()) < settings.screen_min_residuals_per_unknown * Unknowns) return std::nullopt;
    const std::vector<int> chosen = spread(in_use, settings.screen_residuals_per_unknown * Unknowns);
    residual_subset_of<Unknowns> subset{residual_model_of<Unknowns>(model, chosen), 0.0};
    // No drive leaves each residual at its target, r_i = -1e15 t_i.
    double idle = 0.0;
    for (int i = 0; i < subset.model.residual_count(); ++i) {
        const double r = cost_scale * subset.model.target(i);
        idle += r * r;
    }
    // An infinite or NaN target, or an overflowing sum, would leave no meaningful stop cost.
    if (!std::isfinite(idle)) return std::nullopt;
    subset.stop_cost = tolerance * idle;
    return subset;
}

template std::vector<int> spread_residuals(const residual_model_of<8>&, int);
template std::vector<int> spread_residuals(const residual_model_of<16>&, int);
template std::optional<residual_subset_of<8>> screening_subset(const residual_model_of<8>&, double);
template std::optional<residual_subset_of<16>> screening_subset(const residual_model_of<16>&, double);

}  // namespace drivefit::optimize
