#include "optimize/residual_model.hpp"

#include <cmath>

namespace drivefit::optimize {

namespace {

using vector16 = Eigen::Matrix<double, 16, 1>;

// The form of one residual: f = u' S u and v = S u. The lazy product is
// unrolled and vectorised in place, where a general product would call
// Eigen's matrix-vector kernel for every form.
template <int n>
double form_value(const double* S, const double* u, double* v)
{
    const Eigen::Map<const Eigen::Matrix<double, n, n>> s(S);
    const Eigen::Map<const Eigen::Matrix<double, n, 1>> uu(u);
    const Eigen::Matrix<double, n, 1> product = s.lazyProduct(uu);
    Eigen::Map<Eigen::Matrix<double, n, 1>> out(v);
    out = product;
    return uu.dot(product);
}

}  // namespace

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
    double u[16], v[16];
    drive(x, u);
    H.setZero();
    g.setZero();
    double sum = 0.0;
    double row[8];
    // The second-order part of the Hessian, sum r_i d2r_i/dx2: the forms are
    // quadratic in u, so it is exact and costs one weighted sum of forms.
    Eigen::Matrix<double, 16, 16> weighted = Eigen::Matrix<double, 16, 16>::Zero();
    double turn[8] = {};  // phases: sum r_i v.u per channel, from d2u/dx2
    for (int i = 0; i < residual_count(); ++i) {
        const double f = phases_ ? form_value<16>(form(i), u, v) : form_value<8>(form(i), u, v);
        const double r = (f - targets_[static_cast<std::size_t>(i)]) * cost_scale;
        // dr/dx: 2e15 (S u)' du/dx; a phase step turns (u_e, u_e+8) by a right angle.
        for (int e = 0; e < 8; ++e)
            row[e] = phases_ ? 2.0 * cost_scale * settings.radians_per_step *
                                   (v[e + 8] * u[e] - v[e] * u[e + 8])
                             : 2.0 * cost_scale * v[e];
        for (int c = 0; c < 8; ++c) {
            for (int q = c; q < 8; ++q) H(q, c) += row[q] * row[c];
            g[c] += r * row[c];
        }
        if (phases_)
            weighted += r * Eigen::Map<const Eigen::Matrix<double, 16, 16>>(form(i));
        else
            weighted.topLeftCorner<8, 8>() += r * Eigen::Map<const matrix8>(form(i));
        if (phases_)
            for (int e = 0; e < 8; ++e) turn[e] += r * (v[e] * u[e] + v[e + 8] * u[e + 8]);
        sum += r * r;
    }
    H.triangularView<Eigen::StrictlyUpper>() = H.transpose();
    const double scale = 2.0 * cost_scale;
    if (!phases_) {
        H += scale * weighted.topLeftCorner<8, 8>();
        return sum;
    }
    // du/dx_e = rps (-u_e+8, u_e) at (e, e + 8); d2u/dx_e2 = -rps^2 (u_e, u_e+8).
    const double rps2 = settings.radians_per_step * settings.radians_per_step;
    for (int e = 0; e < 8; ++e)
        for (int f = 0; f < 8; ++f) {
            const double cross = u[e + 8] * u[f + 8] * weighted(e, f) - u[e + 8] * u[f] * weighted(e, f + 8) -
                                 u[e] * u[f + 8] * weighted(e + 8, f) + u[e] * u[f] * weighted(e + 8, f + 8);
            H(e, f) += scale * rps2 * cross;
        }
    for (int e = 0; e < 8; ++e) H(e, e) -= scale * rps2 * turn[e];
    return sum;
}

}  // namespace drivefit::optimize
