// The cost as a sum of squared residuals, r_i = 1e15 (u' S_i u - t_i): one
// residual per bead and force component, S_i the symmetric part of that
// bead's matrix and t_i its target (plus the y offset). The search steps on
// this form, whose Jacobian is exact (dr_i/du = 2e15 S_i u); every cost it
// reports is recomputed by force_cost.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "core/force_model.hpp"
#include "optimize/drive_optimize.hpp"
#include "optimize/residual_kernels.hpp"

namespace drivefit::optimize {

using vector8 = Eigen::Matrix<double, 8, 1>;
using matrix8 = Eigen::Matrix<double, 8, 8>;

// What one evaluation of the normal equations works in, kept by a descent
// from step to step.
struct residual_scratch {
    Eigen::VectorXd products;   // S_i u, one after another
    Eigen::VectorXd residuals;
    double drive[16] = {};      // the drive entries of the point last costed
};

class residual_model {
public:
    // The beads 1 ... N of a model whose arrays hold at least N of them.
    residual_model(const force_model& model, optimize_kind kind, double amplitude,
                   double y_offset);

    // The same forms with the targets of another frame: fx and fy hold one
    // per bead (at least residual_count() / 2 each).
    void retarget(const double* fx, const double* fy, double y_offset);

    // The amplitude kinds need only the 8 x 8 corner of each matrix.
    int dimension() const { return dimension_; }
    int residual_count() const { return static_cast<int>(targets_.size()); }
    bool phases() const { return phases_; }
    double amplitude() const { return amplitude_; }

    // S_i (dimension x dimension, column-major) and t_i.
    const double* form(int i) const { return forms_.data() + static_cast<std::size_t>(i) * stride_; }
    double target(int i) const { return targets_[static_cast<std::size_t>(i)]; }

    // The drive entries of x (dimension of them).
    void drive(const vector8& x, double* u) const;

    // The cost, with g = J'r and the exact Hessian of the cost's half,
    // H = J'J + sum r_i d2r_i/dx2.
    double cost_and_normal_equations(const vector8& x, matrix8& H, vector8& g) const;
    double cost_and_normal_equations(const vector8& x, matrix8& H, vector8& g,
                                     residual_scratch& scratch) const;
    // The same in two parts: the cost alone (a trial point the descent may
    // reject), then the normal equations at that point from what it left
    // in the scratch. Together they give cost_and_normal_equations' bits.
    double cost_at(const vector8& x, residual_scratch& scratch) const;
    void normal_equations(residual_scratch& scratch, matrix8& H, vector8& g) const;

    // The passes over the residuals run on `path` (every path gives the
    // same bits; by default the widest the processor runs).
    void use_kernels(simd_path path) { kernels_ = &residual_kernels_for(path); }
    const residual_kernels& kernels() const { return *kernels_; }

private:
    residual_forms view() const;

    int dimension_;
    std::size_t stride_;
    bool phases_;
    double amplitude_;
    std::vector<double> forms_;
    // The upper triangle of each form, column by column (dimension
    // (dimension + 1) / 2 entries a form): a weighted sum of the symmetric
    // forms needs only these.
    std::vector<double> upper_forms_;
    std::vector<double> targets_;
    const residual_kernels* kernels_;
};

}  // namespace drivefit::optimize
