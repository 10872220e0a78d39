#include "optimize/lifted_start.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/portable_math.hpp"

namespace drivefit::optimize {

namespace {

// A form's upper triangle with the entries off the diagonal weighted by
// root two, so that the plain dot product of two is their forms' Frobenius
// product.
constexpr int triangle = 36;
using packed_form = std::array<double, triangle>;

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

// Solves G y = t in place of t by Cholesky's factors of G's lower triangle
// (n x n, row-major); false where a pivot is not positive or not a number.
// Each finished column updates the ones right of it at once: every entry
// still takes its products in the order of the columns, but the updates
// are independent of each other rather than one long chain of sums.
bool solve_positive(std::vector<double>& G, std::vector<double>& t, int n)
{
    auto at = [&](int i, int j) -> double& { return G[static_cast<std::size_t>(i * n + j)]; };
    std::vector<double> column(static_cast<std::size_t>(n));  // the finished one, contiguous
    for (int j = 0; j < n; ++j) {
        const double pivot = at(j, j);
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
        const double inverse = 1.0 / std::sqrt(pivot);
        at(j, j) = inverse;  // the diagonal keeps the reciprocals
        for (int i = j + 1; i < n; ++i) column[static_cast<std::size_t>(i)] = at(i, j) *= inverse;
        for (int i = j + 1; i < n; ++i) {
            const double l = column[static_cast<std::size_t>(i)];
            for (int k = j + 1; k <= i; ++k) at(i, k) -= l * column[static_cast<std::size_t>(k)];
        }
    }
    for (int k = 0; k < n; ++k) {
        const double v = t[static_cast<std::size_t>(k)] *= at(k, k);
        for (int i = k + 1; i < n; ++i) t[static_cast<std::size_t>(i)] -= at(i, k) * v;
    }
    for (int k = n - 1; k >= 0; --k) {
        const double v = t[static_cast<std::size_t>(k)] *= at(k, k);
        for (int i = 0; i < k; ++i) t[static_cast<std::size_t>(i)] -= at(k, i) * v;
    }
    return true;
}

// The eigenvalues and eigenvectors of a symmetric 8 x 8 matrix: reduced to
// a tridiagonal one by Householder's reflections, then implicit QL steps
// with Wilkinson's shift, in plain loops of a fixed order (the same bits on
// every processor and build). Columns of `vectors` go with `values`, in no
// particular order; false where the steps do not converge (NaN, Inf).
struct symmetric_eigen {
    std::array<double, 8> values;
    matrix8 vectors;
};

bool eigen_of(const matrix8& S, symmetric_eigen& out)
{
    constexpr int n = 8;
    double a[n][n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = S(i, j);
    double d[n], e[n];
    for (int i = n - 1; i > 0; --i) {
        const int l = i - 1;
        double h = 0.0;
        if (l > 0) {
            double scale = 0.0;
            for (int k = 0; k <= l; ++k) scale += std::abs(a[i][k]);
            if (scale == 0.0) {
                e[i] = a[i][l];
            } else {
                for (int k = 0; k <= l; ++k) {
                    a[i][k] /= scale;
                    h += a[i][k] * a[i][k];
                }
                double f = a[i][l];
                double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                e[i] = scale * g;
                h -= f * g;
                a[i][l] = f - g;
                f = 0.0;
                for (int j = 0; j <= l; ++j) {
                    a[j][i] = a[i][j] / h;
                    g = 0.0;
                    for (int k = 0; k <= j; ++k) g += a[j][k] * a[i][k];
                    for (int k = j + 1; k <= l; ++k) g += a[k][j] * a[i][k];
                    e[j] = g / h;
                    f += e[j] * a[i][j];
                }
                const double hh = f / (h + h);
                for (int j = 0; j <= l; ++j) {
                    f = a[i][j];
                    e[j] = g = e[j] - hh * f;
                    for (int k = 0; k <= j; ++k) a[j][k] -= f * e[k] + g * a[i][k];
                }
            }
        } else {
            e[i] = a[i][l];
        }
        d[i] = h;
    }
    d[0] = 0.0;
    e[0] = 0.0;
    // The reflections' product, in place.
    for (int i = 0; i < n; ++i) {
        if (d[i] != 0.0) {
            for (int j = 0; j < i; ++j) {
                double g = 0.0;
                for (int k = 0; k < i; ++k) g += a[i][k] * a[k][j];
                for (int k = 0; k < i; ++k) a[k][j] -= g * a[k][i];
            }
        }
        d[i] = a[i][i];
        a[i][i] = 1.0;
        for (int j = 0; j < i; ++j) a[j][i] = a[i][j] = 0.0;
    }
    for (int i = 1; i < n; ++i) e[i - 1] = e[i];
    e[n - 1] = 0.0;
    for (int l = 0; l < n; ++l) {
        for (int iteration = 0;; ++iteration) {
            int m = l;
            for (; m < n - 1; ++m) {
                const double dd = std::abs(d[m]) + std::abs(d[m + 1]);
                if (std::abs(e[m]) <= std::numeric_limits<double>::epsilon() * dd) break;
            }
            if (m == l) break;
            if (iteration == 30) return false;
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = portable::hypot(g, 1.0);
            g = d[m] - d[l] + e[l] / (g + (g >= 0.0 ? r : -r));
            double s = 1.0, c = 1.0, p = 0.0;
            int i = m - 1;
            for (; i >= l; --i) {
                double f = s * e[i];
                const double b = c * e[i];
                e[i + 1] = r = portable::hypot(f, g);
                if (r == 0.0) {
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < n; ++k) {
                    f = a[k][i + 1];
                    a[k][i + 1] = s * a[k][i] + c * f;
                    a[k][i] = c * a[k][i] - s * f;
                }
            }
            if (r == 0.0 && i >= l) continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0.0;
        }
    }
    for (int j = 0; j < n; ++j) {
        out.values[static_cast<std::size_t>(j)] = d[j];
        for (int k = 0; k < n; ++k) out.vectors(k, j) = a[k][j];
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

// The sum of the forms' squares, S_k S_k' (S_k symmetric), over the chosen
// forms, its upper triangle: entry (i, j) is the product of column i of
// every form (one after another) with column j, summed four lanes side by
// side and the lanes added in a fixed tree.
std::array<double, 64> sum_of_squares(const residual_model& model, const std::vector<int>& chosen, double scale)
{
    const std::size_t length = 8 * chosen.size();  // a whole number of lanes
    std::vector<double> columns(8 * length);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const double* S = model.form(chosen[k]);
        for (int i = 0; i < 8; ++i)
            for (int l = 0; l < 8; ++l)
                columns[static_cast<std::size_t>(i) * length + 8 * k + static_cast<std::size_t>(l)] =
                    scale * S[l + 8 * i];
    }
    std::array<double, 64> M{};
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i <= j; ++i) {
            const double* x = columns.data() + static_cast<std::size_t>(i) * length;
            const double* y = columns.data() + static_cast<std::size_t>(j) * length;
            double lane[4] = {};
            for (std::size_t e = 0; e < length; e += 4)
                for (std::size_t l = 0; l < 4; ++l) lane[l] += x[e + l] * y[e + l];
            M[static_cast<std::size_t>(i + 8 * j)] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
        }
    return M;
}

// Whether M + shift I is positive definite: Cholesky's factors exist.
bool positive_definite(matrix8 M, double shift)
{
    for (int j = 0; j < 8; ++j) M(j, j) += shift;
    for (int j = 0; j < 8; ++j) {
        double pivot = M(j, j);
        for (int k = 0; k < j; ++k) pivot -= M(j, k) * M(j, k);
        if (!(pivot > 0.0)) return false;
        const double inverse = 1.0 / std::sqrt(pivot);
        for (int i = j + 1; i < 8; ++i) {
            double v = M(i, j);
            for (int k = 0; k < j; ++k) v -= M(i, k) * M(j, k);
            M(i, j) = v * inverse;
        }
    }
    return true;
}

// Where M (positive semidefinite) is singular in one direction: the x with
// M x = 0 from M's factors L D L' with the largest pivot first, where the
// first seven pivots are positive; none otherwise.
std::optional<vector8> null_vector(const matrix8& M)
{
    double m[8][8];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) m[i][j] = M(i, j);
    std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
    for (int j = 0; j < 7; ++j) {
        int p = j;
        for (int i = j + 1; i < 8; ++i)
            if (m[i][i] > m[p][p]) p = i;
        if (p != j) {
            std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(p)]);
            for (int k = 0; k < 8; ++k) std::swap(m[j][k], m[p][k]);
            for (int k = 0; k < 8; ++k) std::swap(m[k][j], m[k][p]);
        }
        const double pivot = m[j][j];
        if (!(pivot > 0.0)) return std::nullopt;
        for (int i = j + 1; i < 8; ++i) m[i][j] /= pivot;  // L's column
        for (int i = j + 1; i < 8; ++i)
            for (int k = j + 1; k < 8; ++k) m[i][k] -= m[i][j] * m[j][k];
    }
    // L' x = e_8, then back to M's order.
    double x[8];
    x[7] = 1.0;
    for (int i = 6; i >= 0; --i) {
        double v = 0.0;
        for (int k = i + 1; k < 8; ++k) v -= m[k][i] * x[k];
        x[i] = v;
    }
    double squares = 0.0;
    for (int i = 0; i < 8; ++i) squares += x[i] * x[i];
    const double inverse = 1.0 / std::sqrt(squares);
    vector8 n;
    for (int i = 0; i < 8; ++i) n[order[static_cast<std::size_t>(i)]] = x[i] * inverse;
    return n;
}

// n'Mn and M + c n n', in plain loops.
double quadratic_form(const matrix8& M, const vector8& n)
{
    double sum = 0.0;
    for (int j = 0; j < 8; ++j) {
        double column = 0.0;
        for (int i = 0; i < 8; ++i) column += M(i, j) * n[i];
        sum += column * n[j];
    }
    return sum;
}

matrix8 plus_outer(const matrix8& M, double c, const vector8& n)
{
    matrix8 P;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) P(i, j) = M(i, j) + c * n[i] * n[j];
    return P;
}

// The one direction n (if exactly one) that every form sends to zero, so
// that a + c n costs what a does for every c: the example's forms, whose
// forces do not change when every amplitude moves by the same amount, have
// the direction of all ones. M = sum S_k^2 over the chosen forms is zero
// there and only there: its smallest eigenvalue below lifted_null times
// its largest, the next one above (n the smallest one's eigenvector).
//
// Mostly that is decided without the eigenproblem, by bounds from the
// trace T (the largest eigenvalue lies between T / 8 and T): M - f T I
// positive definite (f = lifted_null) has no such direction; a null vector
// n of M's factors with n'Mn <= f T / 8 and M + T n n' - f T I positive
// definite (its smallest eigenvalue is at most M's next one) has one.
// In between, the eigenvalues decide.
std::optional<vector8> common_null_direction(const std::array<double, 64>& upper)
{
    matrix8 M;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i <= j; ++i) M(i, j) = M(j, i) = upper[static_cast<std::size_t>(i + 8 * j)];
    if (!M.allFinite()) return std::nullopt;
    const double trace = M.trace(), share = settings.lifted_null;
    if (!(trace > 0.0) || !std::isfinite(trace)) return std::nullopt;
    if (positive_definite(M, -share * trace)) return std::nullopt;
    if (const std::optional<vector8> n = null_vector(M)) {
        if (n->allFinite() && quadratic_form(M, *n) <= share * trace / 8.0 &&
            positive_definite(plus_outer(M, trace, *n), -share * trace))
            return n;
    }
    symmetric_eigen eigen;
    if (!eigen_of(M, eigen)) return std::nullopt;
    // The smallest, the next and the largest eigenvalue (first of equals).
    std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        return eigen.values[static_cast<std::size_t>(x)] < eigen.values[static_cast<std::size_t>(y)];
    });
    const double smallest = eigen.values[static_cast<std::size_t>(order[0])];
    const double next = eigen.values[static_cast<std::size_t>(order[1])];
    const double largest = eigen.values[static_cast<std::size_t>(order[7])];
    const double floor = share * largest;
    if (!(largest > 0.0) || !(smallest <= floor) || next <= floor) return std::nullopt;
    return vector8(eigen.vectors.col(order[0]));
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
    // The forms side by side, entry by entry (entry t of every form in a
    // row), so that one form's products with all the others are running sums
    // over t side by side, each in the order of t.
    std::vector<double> entries(static_cast<std::size_t>(triangle) * static_cast<std::size_t>(K));
    for (int k = 0; k < K; ++k)
        for (int t = 0; t < triangle; ++t)
            entries[static_cast<std::size_t>(t * K + k)] = forms[static_cast<std::size_t>(k)][static_cast<std::size_t>(t)];
    std::vector<double> G(static_cast<std::size_t>(K) * static_cast<std::size_t>(K));
    for (int a = 0; a < K; ++a) {
        double* row = G.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(K);
        for (int t = 0; t < triangle; ++t) {
            const double* entry = entries.data() + static_cast<std::size_t>(t) * static_cast<std::size_t>(K);
            const double f = entry[a];
            for (int b = 0; b <= a; ++b) row[b] += f * entry[b];
        }
    }
    double trace = 0.0;
    for (int a = 0; a < K; ++a) trace += G[static_cast<std::size_t>(a * K + a)];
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
    symmetric_eigen eigen;
    if (!eigen_of(X, eigen)) return std::nullopt;
    int top = 0;  // the largest eigenvalue, the first of equals
    for (int j = 1; j < 8; ++j)
        if (eigen.values[static_cast<std::size_t>(j)] > eigen.values[static_cast<std::size_t>(top)]) top = j;
    const double lambda = eigen.values[static_cast<std::size_t>(top)];
    if (!(lambda > 0.0)) return std::nullopt;
    vector8 a = std::sqrt(lambda) * eigen.vectors.col(top);
    // The eigenvector's sign is the solver's; a canonical one (the entry of
    // largest size positive), then the other where it keeps the rows better.
    Eigen::Index largest = 0;
    a.cwiseAbs().maxCoeff(&largest);
    if (a[largest] < 0.0) a = -a;
    // Where the forms leave a direction free, the start moves along it into
    // the box (the least-norm X has the ones outside it as often as not).
    vector8 b = -a;
    const std::optional<vector8> n = common_null_direction(sum_of_squares(model, chosen, cost_scale));
    if (n && constraints.box > 0.0) {
        a = along_into_box(a, *n, constraints.box);
        b = along_into_box(b, *n, constraints.box);
    }
    if (worst_violation(constraints, b) < worst_violation(constraints, a)) a = b;
    if (!a.allFinite()) return std::nullopt;
    return lifted_point{a, n};
}

}  // namespace drivefit::optimize
