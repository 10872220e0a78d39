#include "optimize/descent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drivefit::optimize {

namespace {

using basis = Eigen::Matrix<double, 8, Eigen::Dynamic, 0, 8, 8>;
using square = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 8, 8>;
using column = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 8, 1>;

double slack(const linear_constraints& con, int j, const vector8& x)
{
    return con.bounds[static_cast<std::size_t>(j)] - con.rows[static_cast<std::size_t>(j)].dot(x);
}

double row_scale(const linear_constraints& con, int j)
{
    return std::abs(con.bounds[static_cast<std::size_t>(j)]) + 1.0;
}

// The rows of the working set, as columns.
basis active_normals(const linear_constraints& con, const std::vector<int>& active)
{
    basis W(8, static_cast<Eigen::Index>(active.size()));
    for (std::size_t c = 0; c < active.size(); ++c)
        W.col(static_cast<Eigen::Index>(c)) = con.rows[static_cast<std::size_t>(active[c])];
    return W;
}

// An orthonormal basis of the directions that keep every active row. Rows
// of the box alone leave the other coordinates free.
basis null_space(const basis& W)
{
    if (W.cols() == 0) return basis(matrix8::Identity());
    const bool box_rows = ((W.array() != 0.0).cast<int>().colwise().sum() == 1).all();
    if (box_rows) {
        const vector8 held = W.cwiseAbs().rowwise().sum();
        basis Z(8, 8 - W.cols());
        Z.setZero();
        Eigen::Index c = 0;
        for (int e = 0; e < 8; ++e)
            if (held[e] == 0.0 && c < Z.cols()) Z(e, c++) = 1.0;
        if (c == Z.cols()) return Z;  // else two rows hold one coordinate: the general way
    }
    Eigen::ColPivHouseholderQR<basis> qr(W);
    const Eigen::Index rank = qr.rank();
    const matrix8 Q = qr.householderQ();
    return Q.rightCols(8 - rank);
}

// The rows held active, in the order they joined, with their normals and
// null space, rebuilt only when the set changes.
class working_set {
public:
    explicit working_set(const linear_constraints& con)
        : con_(con), held_(static_cast<std::size_t>(con.size()), false)
    {
    }

    const std::vector<int>& rows() const { return active_; }
    bool empty() const { return active_.empty(); }
    bool holds(int j) const { return held_[static_cast<std::size_t>(j)]; }
    const basis& normals()
    {
        refresh();
        return W_;
    }
    const basis& directions()
    {
        refresh();
        return Z_;
    }

    // A row joins only when it is not a combination of the rows held.
    void activate(int j)
    {
        const basis& Z = directions();
        const vector8& n = con_.rows[static_cast<std::size_t>(j)];
        if (Z.cols() > 0 && (Z.transpose() * n).norm() > 1e-10 * n.norm()) {
            active_.push_back(j);
            held_[static_cast<std::size_t>(j)] = true;
            stale_ = true;
        }
    }

    // Lets go of the row at this place in the set.
    void release(Eigen::Index place)
    {
        held_[static_cast<std::size_t>(active_[static_cast<std::size_t>(place)])] = false;
        active_.erase(active_.begin() + place);
        stale_ = true;
    }

private:
    void refresh()
    {
        if (!stale_) return;
        W_ = active_normals(con_, active_);
        Z_ = null_space(W_);
        stale_ = false;
    }

    const linear_constraints& con_;
    std::vector<int> active_;
    std::vector<bool> held_;
    basis W_, Z_;
    bool stale_ = true;
};

// The step of the damped model: (H + damping I) s = -g. With the exact
// Hessian H may be indefinite; the damping grows until the system is
// positive definite, so that the step always goes down.
// Solves (H + damping I) s = -g by Cholesky's factors, the lower triangle
// only (n <= 8); false where a pivot is not positive (or not a number): the
// damped matrix is not positive definite.
template <class Matrix, class Vector>
bool solve_damped(const Matrix& H, const Vector& g, double damping, column& s)
{
    const int n = static_cast<int>(H.rows());
    double L[8][8];
    for (int j = 0; j < n; ++j) {
        double pivot = H(j, j) + damping;
        for (int k = 0; k < j; ++k) pivot -= L[j][k] * L[j][k];
        if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
        L[j][j] = std::sqrt(pivot);
        for (int i = j + 1; i < n; ++i) {
            double v = H(i, j);
            for (int k = 0; k < j; ++k) v -= L[i][k] * L[j][k];
            L[i][j] = v / L[j][j];
        }
    }
    s.resize(n);
    for (int i = 0; i < n; ++i) {
        double v = -g[i];
        for (int k = 0; k < i; ++k) v -= L[i][k] * s[k];
        s[i] = v / L[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = s[i];
        for (int k = i + 1; k < n; ++k) v -= L[k][i] * s[k];
        s[i] = v / L[i][i];
    }
    return true;
}

template <class Matrix, class Vector>
column damped_step(const Matrix& H, const Vector& g, double& damping)
{
    const double floor = 1e-12 * std::max(H.diagonal().cwiseAbs().maxCoeff(), 1e-300);
    column s;
    for (int tries = 0; tries < 60; ++tries) {
        if (solve_damped(H, g, damping, s)) return s;
        damping = std::max(2.0 * damping, floor);
    }
    return column::Zero(g.rows());
}

void clamp_to_box(const linear_constraints& con, vector8& x)
{
    if (con.box > 0.0) x = x.cwiseMax(-con.box).cwiseMin(con.box);
}

}  // namespace

linear_constraints amplitude_constraints(double limit, std::int32_t rows, const double* A,
                                         const double* b)
{
    linear_constraints con;
    con.box = limit;
    for (int e = 0; e < 8; ++e)
        for (double sign : {1.0, -1.0}) {
            vector8 n = vector8::Zero();
            n[e] = sign;
            con.rows.push_back(n);
            con.bounds.push_back(limit);
        }
    for (std::int32_t i = 0; i < rows; ++i) {
        if (b[i] == std::numeric_limits<double>::infinity()) continue;  // holds for every d
        // (A d)_i with d(j) = a(j+1) - a(j): coefficient of a(e) is A(i,e-1) - A(i,e).
        vector8 n = vector8::Zero();
        for (int j = 0; j < 7; ++j) {
            const double aij = A[static_cast<std::size_t>(i) + static_cast<std::size_t>(rows) * static_cast<std::size_t>(j)];
            n[j + 1] += aij;
            n[j] -= aij;
        }
        con.rows.push_back(n);
        con.bounds.push_back(b[i]);
    }
    return con;
}

bool make_feasible(const call_context& ctx, const linear_constraints& con, vector8& x,
                   clock_type::time_point deadline)
{
    clamp_to_box(con, x);
    auto worst = [&] {
        double w = 0.0;
        for (int j = 0; j < con.size(); ++j) w = std::max(w, -slack(con, j, x) / row_scale(con, j));
        return w;
    };
    if (!(worst() > settings.feasibility_tolerance * 0.5)) return std::isfinite(x.sum());
    // Dykstra's alternating projections: the nearest feasible point, not just any.
    std::vector<vector8> increments(con.rows.size(), vector8::Zero());
    for (int sweep = 0; sweep < settings.projection_sweeps; ++sweep) {
        if (interrupt_requested()) break_check(ctx);
        if (clock_type::now() >= deadline) return false;
        for (int j = 0; j < con.size(); ++j) {
            const vector8& n = con.rows[static_cast<std::size_t>(j)];
            const double nn = n.squaredNorm();
            if (nn == 0.0) continue;
            vector8 y = x + increments[static_cast<std::size_t>(j)];
            const double over = n.dot(y) - con.bounds[static_cast<std::size_t>(j)];
            const vector8 p = over > 0.0 ? vector8(y - (over / nn) * n) : y;
            increments[static_cast<std::size_t>(j)] = y - p;
            x = p;
        }
        if (worst() <= settings.feasibility_tolerance * 0.5) break;
    }
    clamp_to_box(con, x);
    return worst() <= settings.feasibility_tolerance;
}

descent_result descend(const call_context& ctx, const residual_model& model,
                       const linear_constraints& con, vector8 x, double decrease_tolerance,
                       clock_type::time_point deadline)
{
    std::int64_t evaluations = 0;
    std::vector<double> row_norms;
    for (const vector8& n : con.rows) row_norms.push_back(n.norm());
    working_set active(con);
    for (int j = 0; j < con.size(); ++j)
        if (slack(con, j, x) <= settings.active_tolerance * row_scale(con, j)) active.activate(j);

    matrix8 H;
    vector8 g;
    residual_scratch scratch;
    double cost = model.cost_and_normal_equations(x, H, g, scratch);
    ++evaluations;
    double damping = -1.0, first_damping = 0.0, growth = 2.0;

    for (int iteration = 0; iteration < settings.max_iterations; ++iteration) {
        if (interrupt_requested()) break_check(ctx);
        if (!std::isfinite(cost) || clock_type::now() >= deadline) break;
        const basis& Z = active.directions();
        vector8 step = vector8::Zero();
        bool stationary = Z.cols() == 0;
        if (!stationary && active.empty()) {
            if (damping < 0.0) {
                damping = settings.initial_damping * std::max(H.diagonal().maxCoeff(), 1e-300);
                first_damping = damping;
            }
            step = damped_step<matrix8>(H, g, damping);
            stationary = !(step.norm() > settings.step_tolerance * (x.norm() + 1.0));
        } else if (!stationary) {
            // Products of at most 8 x 8, coefficient by coefficient.
            const square Hz = Z.transpose().lazyProduct(H.lazyProduct(Z));
            const column gz = Z.transpose().lazyProduct(g);
            if (damping < 0.0) {
                damping = settings.initial_damping * std::max(Hz.diagonal().maxCoeff(), 1e-300);
                first_damping = damping;
            }
            const column y = damped_step<square>(Hz, gz, damping);
            step = Z.lazyProduct(y);
            stationary = !(step.norm() > settings.step_tolerance * (x.norm() + 1.0));
        }
        if (stationary) {
            // At the minimum within the working set: let go of a row whose
            // multiplier is negative, else this is a constrained minimum.
            if (active.empty()) break;
            const column mu = active.normals().colPivHouseholderQr().solve(-g);
            Eigen::Index weakest = 0;
            const double least = mu.minCoeff(&weakest);
            if (!(least < -settings.multiplier_tolerance * (g.norm() + 1e-300))) break;
            active.release(weakest);
            continue;
        }

        // Go along the step as far as the first row not in the working set allows.
        double reach = 1.0;
        int blocking = -1;
        const double step_norm = step.norm();
        for (int j = 0; j < con.size(); ++j) {
            if (active.holds(j)) continue;
            const double rate = con.rows[static_cast<std::size_t>(j)].dot(step);
            if (!(rate > 1e-14 * step_norm * row_norms[static_cast<std::size_t>(j)])) continue;
            const double room = std::max(slack(con, j, x), 0.0) / rate;
            if (room < reach) {
                reach = room;
                blocking = j;
            }
        }
        vector8 trial = x + reach * step;
        clamp_to_box(con, trial);
        // The trial's cost alone; its normal equations only once it is taken
        // and the descent goes on from it.
        const double trial_cost = model.cost_at(trial, scratch);
        ++evaluations;
        const double predicted = -(2.0 * reach * g.dot(step) + reach * reach * step.dot(H * step));
        if (trial_cost < cost) {
            const double gain = (cost - trial_cost) / predicted;
            const bool settled = blocking < 0 && cost - trial_cost <= decrease_tolerance * cost;
            x = trial;
            cost = trial_cost;
            if (blocking >= 0) active.activate(blocking);
            damping *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * gain - 1.0, 3));
            growth = 2.0;
            if (settled || cost == 0.0) break;
            model.normal_equations(scratch, H, g);
        } else {
            damping *= growth;
            growth *= 2.0;
            if (damping > settings.max_damping * first_damping) break;
        }
    }
    return {x, cost, evaluations};
}

}  // namespace drivefit::optimize
