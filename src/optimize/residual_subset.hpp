// A few residuals spread through a model of many, on which a search
// screens its first starts. On targets a setting meets, that setting zeroes
// every subset; a subset of twice as many residuals as unknowns has no
// other zero but by accident. So a start whose descent on the subset
// ends far above its share of the tolerance lies in a wrong basin, found at
// a fraction of a whole descent's cost, and only a start that comes within
// it descends on the whole model.
#pragma once

#include <optional>
#include <vector>

#include "optimize/residual_model.hpp"

namespace drivefit::optimize {

template <int Unknowns>
struct residual_subset_of {
    residual_model_of<Unknowns> model;
    // The tolerance's share of the subset's cost of no drive.
    double stop_cost;
};

// The residuals whose forms are not all zero, `count` of them (or all,
// where fewer) spread evenly through the model in its order: a model's
// first beads may be alike.
template <int Unknowns>
std::vector<int> spread_residuals(const residual_model_of<Unknowns>& model, int count);

// The subset a search screens its starts on: two residuals an unknown
// spread through the model (settings.screen_residuals_per_unknown), where
// it has at least settings.screen_min_residuals_per_unknown an unknown in
// use (on fewer a whole descent costs little more) and the tolerance is
// above 0 (else no start ends the search).
template <int Unknowns>
std::optional<residual_subset_of<Unknowns>> screening_subset(const residual_model_of<Unknowns>& model,
                                                             double tolerance);

}  // namespace drivefit::optimize
