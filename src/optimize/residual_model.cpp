#include "optimize/residual_model.hpp"

#include <algorithm>
#include <cmath>

namespace drivefit::optimize {

residual_model::residual_model(const force_model& model, optimize_kind kind, double amplitude,
                               double y_offset)
    : dimension_(kind == optimize_kind::phases || kind == optimize_kind::angles ? 16 : 8),
      stride_(static_cast<std::size_t>(dimension_) * static_cast<std::size_t>(dimension_)),
      phases_(dimension_ == 16),
      amplitude_(amplitude),
      kernels_(&residual_kernels_for(best_simd_path()))
{
    const std::int32_t N = bead_count(model);
    forms_.resize(stride_ * 2 * static_cast<std::size_t>(N));
    const std::size_t triangle = static_cast<std::size_t>(dimension_ * (dimension_ + 1) / 2);
    upper_forms_.resize(triangle * 2 * static_cast<std::size_t>(N));
    targets_.resize(2 * static_cast<std::size_t>(N));
    const force_stack* stacks[2] = {model.px, model.py};
    const target_vector* goals[2] = {model.fx, model.fy};
    const double offsets[2] = {0.0, y_offset};
    for (std::int32_t k = 0; k < N; ++k)
        for (int c = 0; c < 2; ++c) {
            const std::size_t i = 2 * static_cast<std::size_t>(k) + static_cast<std::size_t>(c);
            const force_stack* p = stacks[c];
            const std::size_t rows = static_cast<std::size_t>(p->size[0]);
            const double* values = static_cast<const double*>(p->data);
            auto entry = [&](int r, int col) {
                return values[static_cast<std::size_t>(k) +
                               rows * (static_cast<std::size_t>(r) + 16 * static_cast<std::size_t>(col))];
            };
            double* S = forms_.data() + i * stride_;
            for (int col = 0; col < dimension_; ++col)
                for (int r = 0; r < dimension_; ++r)
                    S[r + dimension_ * col] = 0.5 * (entry(r, col) + entry(col, r));
            double* upper = upper_forms_.data() + i * triangle;
            for (int col = 0; col < dimension_; ++col)
                for (int r = 0; r <= col; ++r) *upper++ = S[r + dimension_ * col];
            targets_[i] = static_cast<const double*>(goals[c]->data)[k] + offsets[c];
        }
}

void residual_model::retarget(const double* fx, const double* fy, double y_offset)
{
    for (std::size_t k = 0; 2 * k < targets_.size(); ++k) {
        targets_[2 * k] = fx[k] + 0.0;
        targets_[2 * k + 1] = fy[k] + y_offset;
    }
}

void residual_model::drive(const vector8& x, double* u) const
{
    if (!phases_) {
        for (int e = 0; e < 8; ++e) u[e] = x[e];
        return;
    }
    for (int e = 0; e < 8; ++e) {
        const double theta = x[e] * settings.radians_per_step;
        u[e] = amplitude_ * std::cos(theta);
        u[e + 8] = amplitude_ * std::sin(theta);
    }
}

double residual_model::cost_and_normal_equations(const vector8& x, matrix8& H, vector8& g) const
{
    residual_scratch scratch;
    return cost_and_normal_equations(x, H, g, scratch);
}

double residual_model::cost_and_normal_equations(const vector8& x, matrix8& H, vector8& g,
                                                 residual_scratch& scratch) const
{
    const double cost = cost_at(x, scratch);
    normal_equations(scratch, H, g);
    return cost;
}

residual_forms residual_model::view() const
{
    return {forms_.data(), upper_forms_.data(), targets_.data(), targets_.size(), cost_scale,
            settings.radians_per_step};
}

double residual_model::cost_at(const vector8& x, residual_scratch& scratch) const
{
    double u[16] = {};
    drive(x, u);
    std::copy(u, u + 16, scratch.drive);
    const Eigen::Index n = dimension_, R = residual_count();
    scratch.products.resize(n * R);
    scratch.residuals.resize(R);
    return (phases_ ? kernels_->residuals16 : kernels_->residuals8)(view(), u, scratch.products.data(),
                                                                    scratch.residuals.data());
}

void residual_model::normal_equations(residual_scratch& scratch, matrix8& H, vector8& g) const
{
    const double* u = scratch.drive;
    const Eigen::Index n = dimension_;
    double sum_of_forms[136];
    (phases_ ? kernels_->normal_sums16 : kernels_->normal_sums8)(view(), u, scratch.products.data(),
                                                                 scratch.residuals.data(), H.data(), g.data(),
                                                                 sum_of_forms);
    // The second-order part of the Hessian, sum r_i d2r_i/dx2: the forms are
    // quadratic in u, so it is exact and costs one weighted sum of forms.
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 16, 16> weighted(n, n);
    for (Eigen::Index col = 0, t = 0; col < n; ++col)
        for (Eigen::Index row = 0; row <= col; ++row, ++t) weighted(row, col) = weighted(col, row) = sum_of_forms[t];
    const double scale = 2.0 * cost_scale;
    if (!phases_) {
        H += scale * weighted;
        return;
    }
    // du/dx_e = rps (-u_e+8, u_e) at (e, e + 8); d2u/dx_e2 = -rps^2 (u_e, u_e+8),
    // and sum_i r_i S_i u is the weighted sum times u.
    const Eigen::Map<const Eigen::Matrix<double, 16, 1>> uu(u);
    const Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 16, 1> weighted_u = weighted * uu;
    const double rps2 = settings.radians_per_step * settings.radians_per_step;
    for (int e = 0; e < 8; ++e)
        for (int f = 0; f < 8; ++f) {
            const double cross = u[e + 8] * u[f + 8] * weighted(e, f) - u[e + 8] * u[f] * weighted(e, f + 8) -
                                 u[e] * u[f + 8] * weighted(e + 8, f) + u[e] * u[f] * weighted(e + 8, f + 8);
            H(e, f) += scale * rps2 * cross;
        }
    for (int e = 0; e < 8; ++e)
        H(e, e) -= scale * rps2 * (u[e] * weighted_u[e] + u[e + 8] * weighted_u[e + 8]);
}

}  // namespace drivefit::optimize
