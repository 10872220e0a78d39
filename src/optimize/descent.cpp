#include "optimize/descent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/portable_math.hpp"

namespace drivefit::optimize {

namespace {

// The C library's pow may differ from processor to processor in its last bit.
double cube(double v) { return v * v * v; }

template <int U>
using basis = Eigen::Matrix<double, U, Eigen::Dynamic, 0, U, U>;
template <int U>
using square = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, U, U>;
template <int U>
using column = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, U, 1>;

// The constraints j = 0 ... size - 1 are the rows; with discs, j = size + e
// is channel e's disc.
template <int U>
int constraint_count(const linear_constraints_of<U>& con)
{
    return con.size() + (U == 16 && con.disc > 0.0 ? 8 : 0);
}

template <int U>
bool is_disc(const linear_constraints_of<U>& con, int j)
{
    return j >= con.size();
}

// A channel's radius for the descent's decisions; whether a point lies in
// its disc is decided by std::hypot alone (clamp_to_box).
template <int U>
double radius_of(const vector_of<U>& x, int e)
{
    const double re = x[e], im = x[(e + 8) % U];
    return std::sqrt(re * re + im * im);
}

template <int U>
double slack(const linear_constraints_of<U>& con, int j, const vector_of<U>& x)
{
    if (is_disc(con, j)) return con.disc - radius_of(x, j - con.size());
    return con.bounds[static_cast<std::size_t>(j)] - con.rows[static_cast<std::size_t>(j)].dot(x);
}

template <int U>
double row_scale(const linear_constraints_of<U>& con, int j)
{
    if (is_disc(con, j)) return con.disc + 1.0;
    return std::abs(con.bounds[static_cast<std::size_t>(j)]) + 1.0;
}

// A row's normal; a disc's points out of it where the channel is.
template <int U>
vector_of<U> normal(const linear_constraints_of<U>& con, int j, const vector_of<U>& x)
{
    if (!is_disc(con, j)) return con.rows[static_cast<std::size_t>(j)];
    const int e = j - con.size();
    const double r = radius_of(x, e);
    vector_of<U> n = vector_of<U>::Zero();
    if (r > 0.0) {
        n[e] = x[e] / r;
        n[(e + 8) % U] = x[(e + 8) % U] / r;
    }
    return n;
}

// The rows of the working set, as columns.
template <int U>
basis<U> active_normals(const linear_constraints_of<U>& con, const std::vector<int>& active,
                        const vector_of<U>& x)
{
    basis<U> W(U, static_cast<Eigen::Index>(active.size()));
    for (std::size_t c = 0; c < active.size(); ++c) W.col(static_cast<Eigen::Index>(c)) = normal(con, active[c], x);
    return W;
}

// An orthonormal basis of the directions that keep every active row. Rows
// of the box alone leave the other coordinates free.
template <int U>
basis<U> null_space(const basis<U>& W)
{
    if (W.cols() == 0) return basis<U>(matrix_of<U>::Identity());
    const bool box_rows = ((W.array() != 0.0).template cast<int>().colwise().sum() == 1).all();
    if (box_rows) {
        const vector_of<U> held = W.cwiseAbs().rowwise().sum();
        basis<U> Z(U, U - W.cols());
        Z.setZero();
        Eigen::Index c = 0;
        for (int e = 0; e < U; ++e)
            if (held[e] == 0.0 && c < Z.cols()) Z(e, c++) = 1.0;
        if (c == Z.cols()) return Z;  // else two rows hold one coordinate: the general way
    }
    Eigen::ColPivHouseholderQR<basis<U>> qr(W);
    const Eigen::Index rank = qr.rank();
    const matrix_of<U> Q = qr.householderQ();
    return Q.rightCols(U - rank);
}

// A row joins the working set only when it is not a combination of its
// rows; `directions`, where given, is the null space of the set as it is
// (one a step already built), else it is worked out here.
template <int U>
void activate(const linear_constraints_of<U>& con, std::vector<int>& active, int j, const vector_of<U>& x,
              const basis<U>* directions = nullptr)
{
    if (U == 16 && con.empty() && con.disc > 0.0) {  // discs alone: each is its channel's own
        if (std::find(active.begin(), active.end(), j) == active.end() && radius_of(x, j - con.size()) > 0.0)
            active.push_back(j);
        return;
    }
    const basis<U> Z = directions ? *directions : null_space<U>(active_normals(con, active, x));
    const vector_of<U> n = normal(con, j, x);
    if (Z.cols() > 0 && (Z.transpose() * n).norm() > 1e-10 * n.norm()) active.push_back(j);
}

// The step of the damped model: (H + damping I) s = -g. With the exact
// Hessian H may be indefinite; the damping grows until the system is
// positive definite, so that the step always goes down.
// Solves (H + damping I) s = -g by Cholesky's factors, the lower triangle
// only (n <= U); false where a pivot is not positive (or not a number): the
// damped matrix is not positive definite.
template <int U, class Matrix, class Vector>
bool solve_damped(const Matrix& H, const Vector& g, double damping, column<U>& s)
{
    const int n = static_cast<int>(H.rows());
    double L[U][U];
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

template <int U, class Matrix, class Vector>
column<U> damped_step(const Matrix& H, const Vector& g, double& damping)
{
    const double floor = 1e-12 * std::max(H.diagonal().cwiseAbs().maxCoeff(), 1e-300);
    column<U> s;
    for (int tries = 0; tries < 60; ++tries) {
        if (solve_damped<U>(H, g, damping, s)) return s;
        damping = std::max(2.0 * damping, floor);
    }
    return column<U>::Zero(g.rows());
}

// Into the box and, with discs, each channel into its disc: scaled toward
// the centre until its radius, as rounded, is no more than a few units of
// rounding inside the disc's, so that a modulus computed any other way
// (each rounds differently) still finds it inside.
template <int U>
void clamp_to_box(const linear_constraints_of<U>& con, vector_of<U>& x)
{
    if (con.box > 0.0) x = x.cwiseMax(-con.box).cwiseMin(con.box);
    if (U != 16 || !(con.disc > 0.0)) return;
    const double rim = con.disc * (1.0 - 8.0 * std::numeric_limits<double>::epsilon());
    for (int e = 0; e < U / 2; ++e) {
        double& re = x[e];
        double& im = x[(e + 8) % U];
        // Well inside (by far more than the rounding of the sum) needs no
        // closer look.
        if (re * re + im * im <= rim * rim * (1.0 - 1e-12)) continue;
        const double r = portable::hypot(re, im);
        if (!(r > rim)) continue;
        re *= rim / r;
        im *= rim / r;
        while (portable::hypot(re, im) > rim) {
            re = std::nextafter(re, 0.0);
            im = std::nextafter(im, 0.0);
        }
    }
}

// Along a rim the cost's curvature is that of the Lagrangian: a channel
// held on its rim by a multiplier mu (the cost's slope outward) curves by
// mu / r along the rim, which a step in the rim's tangent leaves out.
// Newton's step along the rims needs it.
template <int U>
double rim_curvature(const linear_constraints_of<U>& con, int j, const vector_of<U>& x, const vector_of<U>& g)
{
    const int e = j - con.size(), f = (e + 8) % U;
    const double r = radius_of(x, e);
    const double mu = -(g[e] * x[e] + g[f] * x[f]) / r;
    return r > 0.0 && mu > 0.0 ? mu / r : 0.0;
}

template <int U>
void add_rim_curvature(const linear_constraints_of<U>& con, const std::vector<int>& active,
                       const vector_of<U>& x, const vector_of<U>& g, const basis<U>& Z, square<U>& Hz)
{
    for (int j : active) {
        if (!is_disc(con, j)) continue;
        const int e = j - con.size(), f = (e + 8) % U;
        const double curvature = rim_curvature(con, j, x, g);
        for (Eigen::Index a = 0; a < Z.cols(); ++a)
            for (Eigen::Index b = 0; b < Z.cols(); ++b) Hz(a, b) += curvature * (Z(e, a) * Z(e, b) + Z(f, a) * Z(f, b));
    }
}

// The step's curvature along the rims it keeps: s' (sum of mu / r over
// the held channels) s.
template <int U>
double rim_term(const linear_constraints_of<U>& con, const std::vector<int>& active, const vector_of<U>& x,
                const vector_of<U>& g, const vector_of<U>& step)
{
    double sum = 0.0;
    for (int j : active) {
        if (!is_disc(con, j)) continue;
        const int e = j - con.size(), f = (e + 8) % U;
        sum += rim_curvature(con, j, x, g) * (step[e] * step[e] + step[f] * step[f]);
    }
    return sum;
}

// The null space of a working set of discs alone, column by column: each
// column is one coordinate of a free channel, or a held channel's tangent
// (two coordinates), so its products with H and g take a few terms each.
struct rim_columns {
    int count = 0;
    int index[16][2] = {};
    double weight[16][2] = {};
    int channel[16] = {};  // whose column it is
    bool tangent[16] = {};
};

template <int U>
rim_columns rim_columns_of(const linear_constraints_of<U>& con, const std::vector<int>& active,
                           const vector_of<U>& x)
{
    rim_columns Z;
    for (int e = 0; e < U / 2; ++e) {
        const int f = (e + 8) % U;
        const bool held = std::find(active.begin(), active.end(), con.size() + e) != active.end();
        if (!held) {
            for (int i : {e, f}) {
                Z.index[Z.count][0] = Z.index[Z.count][1] = i;
                Z.weight[Z.count][0] = 1.0;
                Z.weight[Z.count][1] = 0.0;
                Z.channel[Z.count++] = e;
            }
            continue;
        }
        const double r = radius_of(x, e);
        Z.index[Z.count][0] = e;
        Z.index[Z.count][1] = f;
        Z.weight[Z.count][0] = -x[f] / r;
        Z.weight[Z.count][1] = x[e] / r;
        Z.channel[Z.count] = e;
        Z.tangent[Z.count++] = true;
    }
    return Z;
}

// How far along step channel e of x may go before it leaves its disc.
template <int U>
double disc_room(const linear_constraints_of<U>& con, int e, const vector_of<U>& x,
                 const vector_of<U>& step)
{
    const int f = (e + 8) % U;
    const double a = step[e] * step[e] + step[f] * step[f];
    if (!(a > 0.0)) return std::numeric_limits<double>::infinity();
    const double b = x[e] * step[e] + x[f] * step[f];
    const double c = std::min(x[e] * x[e] + x[f] * x[f] - con.disc * con.disc, 0.0);
    return (-b + std::sqrt(b * b - a * c)) / a;
}

// At the minimum within the working set: lets go of the row whose
// multiplier is the most negative (the cost falls inward across it), and
// says whether there was one. Without one the point is a constrained
// minimum: g + W mu = 0 with every mu >= 0.
template <int U>
bool release_weakest(const linear_constraints_of<U>& con, std::vector<int>& active, const vector_of<U>& x,
                     const vector_of<U>& g, const basis<U>& W, bool discs_alone)
{
    if (active.empty()) return false;
    column<U> mu(static_cast<Eigen::Index>(active.size()));
    if (discs_alone) {
        // Orthonormal normals of their own channels: each multiplier alone.
        for (std::size_t c = 0; c < active.size(); ++c)
            mu[static_cast<Eigen::Index>(c)] = -g.dot(normal(con, active[c], x));
    } else {
        mu = W.colPivHouseholderQr().solve(-g);
    }
    Eigen::Index weakest = 0;
    const double least = mu.minCoeff(&weakest);
    if (!(least < -settings.multiplier_tolerance * (g.norm() + 1e-300))) return false;
    active.erase(active.begin() + weakest);
    return true;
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

template <int U>
bool make_feasible(const call_context& ctx, const linear_constraints_of<U>& con, vector_of<U>& x,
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
    std::vector<vector_of<U>> increments(con.rows.size(), vector_of<U>::Zero());
    for (int sweep = 0; sweep < settings.projection_sweeps; ++sweep) {
        if (interrupt_requested()) break_check(ctx);
        if (clock_type::now() >= deadline) return false;
        for (int j = 0; j < con.size(); ++j) {
            const vector_of<U>& n = con.rows[static_cast<std::size_t>(j)];
            const double nn = n.squaredNorm();
            if (nn == 0.0) continue;
            vector_of<U> y = x + increments[static_cast<std::size_t>(j)];
            const double over = n.dot(y) - con.bounds[static_cast<std::size_t>(j)];
            const vector_of<U> p = over > 0.0 ? vector_of<U>(y - (over / nn) * n) : y;
            increments[static_cast<std::size_t>(j)] = y - p;
            x = p;
        }
        if (worst() <= settings.feasibility_tolerance * 0.5) break;
    }
    clamp_to_box(con, x);
    return worst() <= settings.feasibility_tolerance;
}

template <int U>
descent_result_of<U> descend(const call_context& ctx, const residual_model_of<U>& model,
                             const linear_constraints_of<U>& con, std::type_identity_t<vector_of<U>> x,
                             double decrease_tolerance,
                             clock_type::time_point deadline, double enough, damping_rule rule)
{
    const double initial_damping = rule.initial;
    using vector = vector_of<U>;
    std::int64_t evaluations = 0;
    const int constraints = constraint_count(con);
    std::vector<int> active;
    for (int j = 0; j < constraints; ++j)
        if (slack(con, j, x) <= settings.active_tolerance * row_scale(con, j))
            activate(con, active, j, x);
    std::vector<double> row_norms;
    for (const vector& n : con.rows) row_norms.push_back(n.norm());

    matrix_of<U> H;
    vector g;
    typename residual_model_of<U>::scratch_type scratch;
    double cost = model.cost_and_normal_equations(x, H, g, scratch);
    ++evaluations;
    double damping = -1.0, first_damping = 0.0, growth = 2.0;
    int releases = 0;  // rows let go where the descent had settled

    // The working set's normals and null space, rebuilt only when it
    // changes, or the point does while a disc's rim (whose normal turns with
    // the point) is in it; for discs alone, column by column at each step.
    const bool discs_alone = U == 16 && con.empty() && con.disc > 0.0;
    basis<U> W, Z;
    std::vector<int> basis_of{-1};
    bool rim_held = false;
    for (int iteration = 0; iteration < settings.max_iterations; ++iteration) {
        if (interrupt_requested()) break_check(ctx);
        if (!std::isfinite(cost) || clock_type::now() >= deadline) break;
        if (enough > 0.0 && cost <= enough) break;
        if (discs_alone) {
            rim_held = !active.empty();
        } else if (basis_of != active || rim_held) {
            W = active_normals(con, active, x);
            Z = null_space<U>(W);
            basis_of = active;
            rim_held = std::any_of(active.begin(), active.end(), [&](int j) { return is_disc(con, j); });
        }
        vector step = vector::Zero();
        bool stationary = !discs_alone && Z.cols() == 0;
        if (!stationary && discs_alone && !active.empty()) {
            // Along the rims: the products with the columns term by term,
            // and each held channel's curvature on its tangent.
            const rim_columns Zr = rim_columns_of(con, active, x);
            square<U> Hz = square<U>::Zero(Zr.count, Zr.count);  // every entry is set below; zeroed so that no compiler takes one for unset
            column<U> gz(Zr.count);
            for (int a = 0; a < Zr.count; ++a) {
                gz[a] = Zr.weight[a][0] * g[Zr.index[a][0]] + Zr.weight[a][1] * g[Zr.index[a][1]];
                for (int c = 0; c <= a; ++c) {
                    double sum = 0.0;
                    for (int p = 0; p < 2; ++p)
                        for (int q = 0; q < 2; ++q)
                            sum += Zr.weight[a][p] * Zr.weight[c][q] * H(Zr.index[a][p], Zr.index[c][q]);
                    Hz(a, c) = Hz(c, a) = sum;
                }
                if (Zr.tangent[a]) Hz(a, a) += rim_curvature(con, con.size() + Zr.channel[a], x, g);
            }
            if (damping < 0.0) {
                damping = initial_damping * std::max(Hz.diagonal().maxCoeff(), 1e-300);
                first_damping = damping;
            }
            const column<U> y = damped_step<U, square<U>>(Hz, gz, damping);
            for (int a = 0; a < Zr.count; ++a) {
                step[Zr.index[a][0]] += Zr.weight[a][0] * y[a];
                if (Zr.tangent[a]) step[Zr.index[a][1]] += Zr.weight[a][1] * y[a];
            }
            stationary = !(step.norm() > settings.step_tolerance * (x.norm() + 1.0));
        } else if (!stationary && active.empty()) {
            if (damping < 0.0) {
                damping = initial_damping * std::max(H.diagonal().maxCoeff(), 1e-300);
                first_damping = damping;
            }
            step = damped_step<U, matrix_of<U>>(H, g, damping);
            stationary = !(step.norm() > settings.step_tolerance * (x.norm() + 1.0));
        } else if (!stationary) {
            // Small products, coefficient by coefficient.
            square<U> Hz = square<U>::Zero(Z.cols(), Z.cols());
            Hz.noalias() = Z.transpose().lazyProduct(H.lazyProduct(Z));
            const column<U> gz = Z.transpose().lazyProduct(g);
            if (rim_held) add_rim_curvature(con, active, x, g, Z, Hz);
            if (damping < 0.0) {
                damping = initial_damping * std::max(Hz.diagonal().maxCoeff(), 1e-300);
                first_damping = damping;
            }
            const column<U> y = damped_step<U, square<U>>(Hz, gz, damping);
            step = Z.lazyProduct(y);
            stationary = !(step.norm() > settings.step_tolerance * (x.norm() + 1.0));
        }
        if (stationary) {
            // At the minimum within the working set: let go of a row whose
            // multiplier is negative, else this is a constrained minimum.
            if (!release_weakest(con, active, x, g, W, discs_alone)) break;
            // The damping that made the step vanish was the old set's: the
            // new one starts afresh.
            if (first_damping > 0.0) damping = first_damping;
            growth = 2.0;
            continue;
        }

        // Go along the step as far as the first row not in the working set allows.
        double reach = 1.0;
        int blocking = -1;
        const double step_norm = step.norm();
        for (int j = 0; j < constraints; ++j) {
            if (std::find(active.begin(), active.end(), j) != active.end()) continue;
            if (is_disc(con, j)) {
                const double room = disc_room(con, j - con.size(), x, step);
                if (room < reach) {
                    reach = room;
                    blocking = j;
                }
                continue;
            }
            const double rate = con.rows[static_cast<std::size_t>(j)].dot(step);
            if (!(rate > 1e-14 * step_norm * row_norms[static_cast<std::size_t>(j)])) continue;
            const double room = std::max(slack(con, j, x), 0.0) / rate;
            if (room < reach) {
                reach = room;
                blocking = j;
            }
        }
        if (blocking >= 0 && slack(con, blocking, x) <= settings.active_tolerance * row_scale(con, blocking)) {
            // A row at its bound (within the tolerance of an active row) that
            // the working set left out stops the step where it is: it joins
            // the set, and the step is made again within it (nothing to
            // cost, the damping unchanged).
            const std::size_t held = active.size();
            activate(con, active, blocking, x);
            if (active.size() > held) continue;
        }
        vector trial = x + reach * step;
        clamp_to_box(con, trial);
        // The trial's cost alone; its normal equations only once it is taken
        // and the descent goes on from it.
        const double trial_cost = model.cost_at(trial, scratch);
        ++evaluations;
        double predicted = -(2.0 * reach * g.dot(step) + reach * reach * step.dot(H * step));
        if (rim_held) predicted -= reach * reach * rim_term(con, active, x, g, step);
        if (trial_cost < cost) {
            const double gain = (cost - trial_cost) / predicted;
            const bool settled = blocking < 0 && cost - trial_cost <= decrease_tolerance * cost;
            x = trial;
            cost = trial_cost;
            // The null space built for this set, where the set's normals do
            // not turn with the point.
            if (blocking >= 0) activate(con, active, blocking, x, basis_of == active && !rim_held ? &Z : nullptr);
            damping *= std::max(rule.least_fall, 1.0 - cube(2.0 * gain - 1.0));
            growth = 2.0;
            if (cost == 0.0 || cost <= enough || (settled && active.empty())) break;
            model.normal_equations(scratch, H, g);
            // A settled descent ends at a constrained minimum only: while a
            // row of the working set pulls the cost down inward, it is let
            // go and the descent goes on (a bounded number of times, so that
            // rows taken and let go in turn cannot cycle).
            if (settled) {
                if (releases >= settings.settled_releases) break;
                const basis<U> normals = discs_alone ? basis<U>(U, 0) : active_normals(con, active, x);
                if (!release_weakest(con, active, x, g, normals, discs_alone)) break;
                ++releases;
            }
        } else {
            damping *= growth;
            growth *= 2.0;
            if (damping > settings.max_damping * first_damping) break;
        }
    }
    return {x, cost, evaluations};
}

template bool make_feasible<8>(const call_context&, const linear_constraints_of<8>&, vector_of<8>&,
                                clock_type::time_point);
template bool make_feasible<16>(const call_context&, const linear_constraints_of<16>&, vector_of<16>&,
                                 clock_type::time_point);
template descent_result_of<8> descend<8>(const call_context&, const residual_model_of<8>&,
                                         const linear_constraints_of<8>&, std::type_identity_t<vector_of<8>>, double,
                                         clock_type::time_point, double, damping_rule);
template descent_result_of<16> descend<16>(const call_context&, const residual_model_of<16>&,
                                           const linear_constraints_of<16>&, std::type_identity_t<vector_of<16>>, double,
                                           clock_type::time_point, double, damping_rule);

}  // namespace drivefit::optimize
