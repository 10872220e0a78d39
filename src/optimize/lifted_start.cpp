#include "optimize/lifted_start.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace drivefit::optimize {

namespace {

// A form's upper triangle with the entries off the diagonal weighted by
// root two, so that the plain dot product of two is their forms' Frobenius
// product; padded with zeros to a whole number of lanes.
constexpr int triangle = 36;
constexpr int lanes = 8;
constexpr int padded = 40;
using packed_form = std::array<double, padded>;

packed_form pack(const double* S, double scale)
{
    packed_form p{};
    int t = 0;
    for (int col = 0; col < 8; ++col)
        for (int row = 0; row <= col; ++row)
            p[static_cast<std::size_t>(t++)] =
                scale * S[row + 8 * col] * (row == col ? 1.0 : std::numbers::sqrt2);
    return p;
}

// Eight running sums side by side, added in a fixed tree: the same bits
// whether or not the compiler gives them vector lanes.
double dot(const packed_form& a, const packed_form& b)
{
    double lane[lanes] = {};
    for (int j = 0; j < padded; j += lanes)
        for (int l = 0; l < lanes; ++l)
            lane[l] += a[static_cast<std::size_t>(j + l)] * b[static_cast<std::size_t>(j + l)];
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

// Solves G y = t in place of t by Cholesky's factors of G's lower triangle
// (n x n, row-major); false where a pivot is not positive or not a number.
bool solve_positive(std::vector<double>& G, std::vector<double>& t, int n)
{
    auto at = [&](int i, int j) -> double& { return G[static_cast<std::size_t>(i * n + j)]; };
    for (int j = 0; j < n; ++j) {
        double pivot = at(j, j);
        for (int k = 0; k < j; ++k) pivot -= at(j, k) * at(j, k);
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
        at(j, j) = std::sqrt(pivot);
        for (int i = j + 1; i < n; ++i) {
            double v = at(i, j);
            for (int k = 0; k < j; ++k) v -= at(i, k) * at(j, k);
            at(i, j) = v / at(j, j);
        }
    }
    for (int i = 0; i < n; ++i) {
        double v = t[static_cast<std::size_t>(i)];
        for (int k = 0; k < i; ++k) v -= at(i, k) * t[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(i)] = v / at(i, i);
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = t[static_cast<std::size_t>(i)];
        for (int k = i + 1; k < n; ++k) v -= at(k, i) * t[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(i)] = v / at(i, i);
    }
    return true;
}

// How far a lies outside the rows at worst (relative to each bound).
double worst_violation(const linear_constraints& con, const vector8& a)
{
    double worst = 0.0;
    for (int j = 0; j < con.size(); ++j) {
        const double bound = con.bounds[static_cast<std::size_t>(j)];
        worst = std::max(worst, (con.rows[static_cast<std::size_t>(j)].dot(a) - bound) / (std::abs(bound) + 1.0));
    }
    return worst;
}

// The one direction n (if exactly one) that every form sends to zero, so
// that a + c n costs what a does for every c: the example's forms, whose
// forces do not change when every amplitude moves by the same amount, have
// the direction of all ones. M = sum S_k^2 over the chosen forms is zero
// there and only there.
std::optional<vector8> common_null_direction(const residual_model& model, const std::vector<int>& chosen)
{
    matrix8 M = matrix8::Zero();
    for (int i : chosen) {
        const Eigen::Map<const matrix8> S(model.form(i));
        const matrix8 scaled = cost_scale * S;
        M.noalias() += scaled * scaled;
    }
    if (!M.allFinite()) return std::nullopt;
    const Eigen::SelfAdjointEigenSolver<matrix8> eigen(M);
    if (eigen.info() != Eigen::Success) return std::nullopt;
    const auto& lambda = eigen.eigenvalues();  // ascending
    const double floor = settings.lifted_null * lambda[7];
    if (!(lambda[7] > 0.0) || !(lambda[0] <= floor) || lambda[1] <= floor) return std::nullopt;
    return vector8(eigen.eigenvectors().col(0));
}

}  // namespace

vector8 along_into_box(const vector8& a, const vector8& n, double box)
{
    if (a.cwiseAbs().maxCoeff() <= box) return a;
    double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
    for (int e = 0; e < 8; ++e) {
        if (n[e] == 0.0) {
            if (std::abs(a[e]) > box) return a;
            continue;
        }
        const double one = (-box - a[e]) / n[e], other = (box - a[e]) / n[e];
        low = std::max(low, std::min(one, other));
        high = std::min(high, std::max(one, other));
    }
    if (!(low < high)) return a;
    const double margin = settings.lifted_margin * (high - low);
    return a + std::clamp(0.0, low + margin, high - margin) * n;
}

std::optional<lifted_point> lifted_start(const residual_model& model, const linear_constraints& constraints)
{
    const int R = model.residual_count();
    const int K = std::min(R, settings.lifted_residuals);
    if (K == 0 || model.dimension() != 8) return std::nullopt;
    // Residuals spread evenly through the model: a model's first beads may
    // be alike.
    std::vector<int> chosen(static_cast<std::size_t>(K));
    for (int k = 0; k < K; ++k)
        chosen[static_cast<std::size_t>(k)] =
            static_cast<int>(static_cast<long long>(k) * R / K);
    std::vector<packed_form> forms(static_cast<std::size_t>(K));
    std::vector<double> y(static_cast<std::size_t>(K));
    for (int k = 0; k < K; ++k) {
        const int i = chosen[static_cast<std::size_t>(k)];
        forms[static_cast<std::size_t>(k)] = pack(model.form(i), cost_scale);
        y[static_cast<std::size_t>(k)] = cost_scale * model.target(i);
    }
    // X = sum_k y_k S_k with (G + ridge I) y = t, G the forms' products: the
    // least-squares X of least norm where the forms are dependent.
    std::vector<double> G(static_cast<std::size_t>(K) * static_cast<std::size_t>(K));
    double trace = 0.0;
    for (int a = 0; a < K; ++a) {
        for (int b = 0; b <= a; ++b)
            G[static_cast<std::size_t>(a * K + b)] = dot(forms[static_cast<std::size_t>(a)], forms[static_cast<std::size_t>(b)]);
        trace += G[static_cast<std::size_t>(a * K + a)];
    }
    if (!(trace > 0.0) || !std::isfinite(trace)) return std::nullopt;
    const double ridge = settings.lifted_ridge * trace / K;
    for (int a = 0; a < K; ++a) G[static_cast<std::size_t>(a * K + a)] += ridge;
    if (!solve_positive(G, y, K)) return std::nullopt;
    matrix8 X = matrix8::Zero();
    for (int k = 0; k < K; ++k) {
        const double* S = model.form(chosen[static_cast<std::size_t>(k)]);
        const double w = cost_scale * y[static_cast<std::size_t>(k)];
        for (int e = 0; e < 64; ++e) X.data()[e] += w * S[e];
    }
    if (!X.allFinite()) return std::nullopt;
    const Eigen::SelfAdjointEigenSolver<matrix8> eigen(X);
    if (eigen.info() != Eigen::Success) return std::nullopt;
    const double lambda = eigen.eigenvalues()[7];  // ascending: the largest
    if (!(lambda > 0.0)) return std::nullopt;
    vector8 a = std::sqrt(lambda) * eigen.eigenvectors().col(7);
    // The eigenvector's sign is the solver's; a canonical one (the entry of
    // largest size positive), then the other where it keeps the rows better.
    Eigen::Index largest = 0;
    a.cwiseAbs().maxCoeff(&largest);
    if (a[largest] < 0.0) a = -a;
    // Where the forms leave a direction free, the start moves along it into
    // the box (the least-norm X has the ones outside it as often as not).
    vector8 b = -a;
    const std::optional<vector8> n = common_null_direction(model, chosen);
    if (n && constraints.box > 0.0) {
        a = along_into_box(a, *n, constraints.box);
        b = along_into_box(b, *n, constraints.box);
    }
    if (worst_violation(constraints, b) < worst_violation(constraints, a)) a = b;
    if (!a.allFinite()) return std::nullopt;
    return lifted_point{a, n};
}

}  // namespace drivefit::optimize
