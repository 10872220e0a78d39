// The cost as a sum of squared residuals, r_i = 1e15 (u' S_i u - t_i): one
// residual per bead and force component, S_i the symmetric part of that
// bead's matrix and t_i its target (plus the y offset). The search steps on
// this form, whose Jacobian is exact (dr_i/du = 2e15 S_i u); every cost it
// reports is recomputed by force_cost.
#pragma once

#include <algorithm>

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "core/force_model.hpp"
#include "optimize/drive_optimize.hpp"
#include "optimize/residual_kernels.hpp"

namespace drivefit::optimize {

// The unknowns of a search: eight (an amplitude or a phase per channel) or
// sixteen (the drive entries themselves, the real and imaginary parts of
// each channel's complex drive).
template <int Unknowns>
using vector_of = Eigen::Matrix<double, Unknowns, 1>;
template <int Unknowns>
using matrix_of = Eigen::Matrix<double, Unknowns, Unknowns>;
using vector8 = vector_of<8>;
using matrix8 = matrix_of<8>;
using vector16 = vector_of<16>;

// What one evaluation of the normal equations works in, kept by a descent
// from step to step.
template <int Unknowns>
struct residual_scratch_of {
    Eigen::VectorXd products;   // S_i u, one after another
    Eigen::VectorXd residuals;
    double drive[16] = {};      // the drive entries of the point last costed
};
using residual_scratch = residual_scratch_of<8>;

// Doubles whose memory, when they go, is kept by their thread for the next
// such buffer it makes (a few, of a few megabytes in all): at a hundred
// beads a residual model's forms are half a megabyte, and fresh memory of
// that size costs a call more in page faults than its descents.
class kept_doubles {
public:
    explicit kept_doubles(std::size_t count);
    kept_doubles(const kept_doubles& other) : values_(other.values_) {}
    kept_doubles(kept_doubles&& other) noexcept = default;
    kept_doubles& operator=(const kept_doubles& other) = default;
    kept_doubles& operator=(kept_doubles&& other) noexcept = default;
    ~kept_doubles();

    double* data() { return values_.data(); }
    const double* data() const { return values_.data(); }
    std::size_t size() const { return values_.size(); }
    double& operator[](std::size_t i) { return values_[i]; }
    double operator[](std::size_t i) const { return values_[i]; }

private:
    std::vector<double> values_;
};

template <int Unknowns>
class residual_model_of {
public:
    using vector = vector_of<Unknowns>;
    using matrix = matrix_of<Unknowns>;
    using scratch_type = residual_scratch_of<Unknowns>;

    // The beads 1 ... N of a model whose arrays hold at least N of them.
    // Sixteen unknowns are the drive entries ("drives"); eight, a kind's
    // amplitudes or phases, or for "drives" with phase_steps K and
    // amplitude_steps M its lattice: one value a channel, 0 for no drive or
    // 1 + (m - 1) K + k for amplitude m/M of "amplitude" at phase k/K of a
    // turn (m = 1 ... M, k = 0 ... K - 1), which the lattice sweeps search.
    residual_model_of(const force_model& model, optimize_kind kind, double amplitude,
                      double y_offset, int phase_steps = 0, int amplitude_steps = 0);

    // The residuals `chosen` of another model, in that order: the same
    // forms, targets and kernels (a subset to screen starts on).
    residual_model_of(const residual_model_of& whole, const std::vector<int>& chosen);

    // The same forms with the targets of another frame: fx and fy hold one
    // per bead (at least residual_count() / 2 each).
    void retarget(const double* fx, const double* fy, double y_offset);

    // The amplitude kinds need only the 8 x 8 corner of each matrix.
    int dimension() const { return dimension_; }
    int residual_count() const { return static_cast<int>(targets_.size()); }
    // Each of the eight unknowns sets both drive entries of its channel
    // (phases, or the drive lattice).
    bool phases() const { return phases_; }
    double amplitude() const { return amplitude_; }
    // The drive lattice: values a channel (M K + 1), and the drive entries
    // of a value; the value nearest to a channel's drive.
    bool drive_lattice() const { return amplitude_steps_ > 0; }
    int lattice_values() const { return amplitude_steps_ * phase_steps_ + 1; }
    void channel_drive(double value, double& re, double& im) const;
    double nearest_value(double re, double im) const;

    // S_i (dimension x dimension, column-major) and t_i.
    const double* form(int i) const { return forms_.data() + static_cast<std::size_t>(i) * stride_; }
    double target(int i) const { return targets_[static_cast<std::size_t>(i)]; }
    // Whether S_i has an entry other than zero: a residual of an all-zero
    // form is a constant, whatever the drive (a stack of zeros).
    bool in_use(int i) const
    {
        const double* S = form(i);
        return std::any_of(S, S + dimension_ * dimension_, [](double v) { return v != 0.0; });
    }
    // How many residuals are in use.
    int residuals_in_use() const
    {
        int count = 0;
        for (int i = 0; i < residual_count(); ++i) count += in_use(i) ? 1 : 0;
        return count;
    }

    // The drive entries of x (dimension of them).
    void drive(const vector& x, double* u) const;

    // The cost, with g = J'r and the exact Hessian of the cost's half,
    // H = J'J + sum r_i d2r_i/dx2.
    double cost_and_normal_equations(const vector& x, matrix& H, vector& g) const;
    double cost_and_normal_equations(const vector& x, matrix& H, vector& g,
                                     scratch_type& scratch) const;
    // The same in two parts: the cost alone (a trial point the descent may
    // reject), then the normal equations at that point from what it left
    // in the scratch. Together they give cost_and_normal_equations' bits.
    double cost_at(const vector& x, scratch_type& scratch) const;
    void normal_equations(scratch_type& scratch, matrix& H, vector& g) const;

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
    int phase_steps_ = 0, amplitude_steps_ = 0;
    kept_doubles forms_;
    // The upper triangle of each form, column by column (dimension
    // (dimension + 1) / 2 entries a form): a weighted sum of the symmetric
    // forms needs only these.
    kept_doubles upper_forms_;
    std::vector<double> targets_;
    const residual_kernels* kernels_;
};

using residual_model = residual_model_of<8>;
using drive_residual_model = residual_model_of<16>;

}  // namespace drivefit::optimize
