#include "optimize/residual_model.hpp"

#include <algorithm>
#include <cmath>

namespace drivefit::optimize {

residual_model::residual_model(const force_model& model, optimize_kind kind, double amplitude,
                               double y_offset)
    : dimension_(kind == optimize_kind::phases || kind == optimize_kind::angles ? 16 : 8),
      stride_(static_cast<std::size_t>(dimension_) * static_cast<std::size_t>(dimension_)),
      phases_(dimension_ == 16),
      amplitude_(amplitude)
{
    const std::int32_t N = bead_count(model);
    forms_.resize(stride_ * 2 * static_cast<std::size_t>(N));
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

double residual_model::cost_at(const vector8& x, residual_scratch& scratch) const
{
    // The drive on the stack, where the products below have always found it:
    // a product's kernel may split its sums by the vector's alignment.
    double u[16];
    drive(x, u);
    std::copy(u, u + 16, scratch.drive);
    const Eigen::Index n = dimension_, R = residual_count();
    Eigen::VectorXd& v = scratch.products;
    Eigen::VectorXd& r = scratch.residuals;
    v.resize(n * R);
    r.resize(R);
    // Every S_i u at once: the forms side by side are an n x nR matrix, and
    // each is symmetric, so S_i u is S_i' u.
    const Eigen::Map<const Eigen::MatrixXd> side_by_side(forms_.data(), n, n * R);
    const Eigen::Map<const Eigen::VectorXd> uu(u, n);
    v.noalias() = side_by_side.transpose() * uu;
    for (Eigen::Index i = 0; i < R; ++i) {
        const double f = uu.dot(Eigen::Map<const Eigen::VectorXd>(v.data() + i * n, n));
        r[i] = (f - targets_[static_cast<std::size_t>(i)]) * cost_scale;
    }
    return r.squaredNorm();
}

void residual_model::normal_equations(residual_scratch& scratch, matrix8& H, vector8& g) const
{
    double u[16];
    std::copy(scratch.drive, scratch.drive + 16, u);
    const Eigen::Index n = dimension_, R = residual_count();
    const Eigen::VectorXd& v = scratch.products;
    const Eigen::VectorXd& r = scratch.residuals;
    auto& J = scratch.jacobian;
    J.resize(R, 8);
    const Eigen::Map<const Eigen::VectorXd> uu(u, n);
    for (Eigen::Index i = 0; i < R; ++i) {
        const double* vi = v.data() + i * n;
        // dr/dx: 2e15 (S u)' du/dx; a phase step turns (u_e, u_e+8) by a right angle.
        for (int e = 0; e < 8; ++e)
            J(i, e) = phases_ ? 2.0 * cost_scale * settings.radians_per_step * (vi[e + 8] * u[e] - vi[e] * u[e + 8])
                              : 2.0 * cost_scale * vi[e];
    }
    H.noalias() = J.transpose() * J;
    g.noalias() = J.transpose() * r;
    // The second-order part of the Hessian, sum r_i d2r_i/dx2: the forms are
    // quadratic in u, so it is exact and costs one weighted sum of forms.
    const Eigen::Map<const Eigen::MatrixXd> stacked(forms_.data(), n * n, R);
    Eigen::VectorXd& sum_of_forms = scratch.weighted;
    sum_of_forms.noalias() = stacked * r;
    const Eigen::Map<const Eigen::MatrixXd> weighted(sum_of_forms.data(), n, n);
    const double scale = 2.0 * cost_scale;
    if (!phases_) {
        H += scale * weighted;
        return;
    }
    // du/dx_e = rps (-u_e+8, u_e) at (e, e + 8); d2u/dx_e2 = -rps^2 (u_e, u_e+8),
    // and sum_i r_i S_i u is the weighted sum times u.
    const Eigen::VectorXd weighted_u = weighted * uu;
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
