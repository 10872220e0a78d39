#include "optimize/lattice_certify.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/portable_math.hpp"
#include "refine/parallel_loop.hpp"

namespace drivefit::optimize {

namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The boxes of this depth are the tasks the team shares: up to 11 x 21
// (levels) or 8 x 16 (phases), enough for any team to balance.
constexpr int task_depth = 2;
// The deadline and the interrupt are looked at after this many boxes.
constexpr std::int64_t check_every = 256;

// a is the better of two results: lower cost, of equal costs the lower
// setting channel by channel. Any number beats NaN.
bool better(double a_cost, const setting8& a, double b_cost, const setting8& b)
{
    if (std::isnan(a_cost)) return false;
    if (std::isnan(b_cost)) return true;
    return a_cost < b_cost || (a_cost == b_cost && a < b);
}

// What every thread reads, indexed by depth: the channel fixed at each
// depth, its values in the order they are tried, their drive entries and
// each residual's own terms of them.
//
// The residuals come twice: as they are, and turned by an orthogonal Q (a
// reflection) whose first row is the direction of the residuals at the
// best setting. The cost is the same sum of squares in both, but the first
// turned residual, the residuals' component along that direction, is a
// form that the best setting nearly makes stationary: its enclosure over a
// box is tight where the single residuals' are loose, and it carries most
// of the cost of targets beyond reach. A box's bound is the larger of the
// two sums. Rows 0 ... R-1 are the residuals, R ... 2R-1 the turned ones.
class lattice_tables {
public:
    lattice_tables(const force_model& forces, const residual_model& m, optimize_kind kind, const setting8& best,
                   bool modulo_turn)
        : levels(kind == optimize_kind::levels),
          count(levels ? 2 * static_cast<int>(settings.amplitude_limit) + 1 : settings.phase_steps),
          first(levels ? -settings.amplitude_limit : 0.0), R(m.residual_count()), n(m.dimension()),
          per(m.phases() ? 2 : 1), rows(R >= 2 ? 2 * R : R), m_(m)
    {
        copy_forms(forces);
        turn_forms(best);
        order_channels();
        turned_alike_ = modulo_turn && blind_to_turn();
        choose_values(best);
        tabulate_drives();
        tabulate_own_terms();
        tabulate_free_products();
    }

    // Whether row i's form is all zero: a constant, which no channel moves.
    bool constant(int i) const { return constant_[static_cast<std::size_t>(i)]; }

    bool finite() const
    {
        return std::all_of(margin.begin(), margin.end(), [](double v) { return std::isfinite(v); });
    }

    double value(int d, int j) const { return first + values[static_cast<std::size_t>(d)][static_cast<std::size_t>(j)]; }
    int value_count(int d) const { return static_cast<int>(values[static_cast<std::size_t>(d)].size()); }
    // Drive entry h of the channel at depth d, at its j-th value.
    const double* drive(int d, int h) const { return &w_[static_cast<std::size_t>((d * 2 + h) * count)]; }
    // w' S_i w of the channel at depth d, for each of its values.
    const double* own(int i, int d) const { return &own_[static_cast<std::size_t>((i * 8 + d) * count)]; }
    // Row i's form (n x n, column-major) and target.
    const double* form(int i) const { return &forms_[static_cast<std::size_t>(i * n * n)]; }
    double target(int i) const { return targets_[static_cast<std::size_t>(i)]; }
    // The index in the drive of entry h of the channel at depth d.
    int entry(int d, int h) const { return channel[static_cast<std::size_t>(d)] + 8 * h; }
    // The same with its products with the channels after it, at their lowest and highest.
    const double* own_low(int i, int d) const { return &own_low_[static_cast<std::size_t>((i * 8 + d) * count)]; }
    const double* own_high(int i, int d) const { return &own_high_[static_cast<std::size_t>((i * 8 + d) * count)]; }

    const bool levels;
    const int count;
    const double first;
    const int R, n, per;
    const int rows;                            // R, or 2R with the turned residuals
    // What a row's squares add up to times this is at most the cost: the
    // cost's own rounding, and for the turned rows Q's distance from orthogonal.
    double shrink[2] = {1.0, 1.0};
    std::array<int, 8> channel{};              // the channel fixed at each depth
    std::array<std::vector<int>, 8> values;    // its lattice indices, in the order tried
    std::vector<double> margin;                // [row]: rounding of an enclosure and of the cost

private:
    double form_entry(int i, int r, int c) const { return form(i)[r + n * c]; }

    // The residual model's forms and targets, and each one's margin: an
    // enclosure adds up a few hundred products u_a S_ab u_b, each at most
    // |S_ab| |u|max^2, and the exact cost sums the products u_a P_ab u_b of
    // the bead's own matrix P in another order: both round within a few
    // hundred ulps of the products' total. Taking the target away rounds
    // once more, by an ulp of the difference.
    void copy_forms(const force_model& forces)
    {
        const std::size_t size = static_cast<std::size_t>(n * n);
        forms_.assign(static_cast<std::size_t>(rows) * size, 0.0);
        targets_.assign(static_cast<std::size_t>(rows), 0.0);
        margin.assign(static_cast<std::size_t>(rows), 0.0);
        umax_ = levels ? settings.amplitude_limit : std::abs(m_.amplitude());
        const force_stack* stacks[2] = {forces.px, forces.py};
        for (int i = 0; i < R; ++i) {
            std::copy(m_.form(i), m_.form(i) + size, forms_.begin() + static_cast<std::ptrdiff_t>(i * size));
            targets_[static_cast<std::size_t>(i)] = m_.target(i);
            const force_stack* p = stacks[i % 2];
            const std::size_t beads = static_cast<std::size_t>(p->size[0]);
            const double* values = static_cast<const double*>(p->data);
            double total = 0.0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    total += std::abs(values[static_cast<std::size_t>(i / 2) +
                                             beads * (static_cast<std::size_t>(r) + 16 * static_cast<std::size_t>(c))]);
            total *= umax_ * umax_;
            margin[static_cast<std::size_t>(i)] = 8.0 * (n * n + 64) * eps * total + 4.0 * eps * std::abs(m_.target(i));
        }
        shrink[0] = 1.0 - 4.0 * (R + 16) * eps;
    }

    // The turned rows: S'_j = sum_i Q_ji S_i, t'_j = sum_i Q_ji t_i, with
    // Q = I - 2 v v' / v'v, v = r / |r| - e_k for the residuals r at the best
    // setting and k the first residual whose form is not zero. A residual
    // of a zero form is a constant, bounded exactly as it is: r and Q leave
    // it out. Their margins carry the residuals' through Q, Q's own
    // rounding, and that of their enclosures; |Q r|^2 <= (1 + |Q'Q - I|) |r|^2.
    void turn_forms(const setting8& best)
    {
        if (rows == R) return;
        const int size = n * n;
        const drive_vector u = drive_of(levels ? optimize_kind::levels : optimize_kind::phases, best, m_.amplitude());
        Eigen::VectorXd v = Eigen::VectorXd::Zero(R);
        int first_moving = -1;
        for (int i = 0; i < R; ++i) {
            if (std::all_of(form(i), form(i) + size, [](double x) { return x == 0.0; })) continue;
            if (first_moving < 0) first_moving = i;
            double f = 0.0;
            for (int c = 0; c < n; ++c)
                for (int r = 0; r < n; ++r) f += u[static_cast<std::size_t>(r)] * form_entry(i, r, c) * u[static_cast<std::size_t>(c)];
            v[i] = f - target(i);
        }
        const double length = v.norm();
        if (!(length > 0.0) || !std::isfinite(length)) {
            shrink[1] = 0.0;  // no direction: the turned rows bound nothing
            return;
        }
        v /= length;
        v[first_moving] -= 1.0;
        Eigen::MatrixXd Q = Eigen::MatrixXd::Identity(R, R);
        const double vv = v.squaredNorm();
        if (vv > 0.0) Q -= (2.0 / vv) * v * v.transpose();
        for (int j = 0; j < R; ++j) {
            double* S = &forms_[static_cast<std::size_t>((R + j) * size)];
            double t = 0.0, carried = 0.0;
            for (int i = 0; i < R; ++i) {
                const double q = Q(j, i);
                const double* Si = form(i);
                double own_size = 0.0;
                for (int k = 0; k < size; ++k) {
                    S[k] += q * Si[k];
                    own_size += std::abs(Si[k]);
                }
                t += q * target(i);
                carried += std::abs(q) * (margin[static_cast<std::size_t>(i)] +
                                          2.0 * (R + 2) * eps * (own_size * umax_ * umax_ + std::abs(target(i))));
            }
            double turned_size = 0.0;
            for (int k = 0; k < size; ++k) turned_size += std::abs(S[k]);
            targets_[static_cast<std::size_t>(R + j)] = t;
            margin[static_cast<std::size_t>(R + j)] =
                carried + 8.0 * (n * n + 64) * eps * turned_size * umax_ * umax_ + 4.0 * eps * std::abs(t);
        }
        const double distance = (Q.transpose() * Q - Eigen::MatrixXd::Identity(R, R)).norm() + 4.0 * R * eps;
        shrink[1] = shrink[0] * (1.0 - distance);
    }

    // The channels that move the forms most are fixed first: they narrow
    // the enclosures most. A channel that enters no form comes last.
    void order_channels()
    {
        for (int i = 0; i < R; ++i)
            for (int e = 0; e < 8; ++e)
                for (int h = 0; h < per; ++h)
                    for (int r = 0; r < n; ++r) weight_[static_cast<std::size_t>(e)] += std::abs(form_entry(i, r, e + 8 * h));
        std::iota(channel.begin(), channel.end(), 0);
        std::stable_sort(channel.begin(), channel.end(),
                         [&](int a, int b) { return weight_[static_cast<std::size_t>(a)] > weight_[static_cast<std::size_t>(b)]; });
    }

    // Whether every phase form gives a common turn of every channel the same
    // value (to a few ulps): S commutes with the turn of each channel's
    // (real, imaginary) pair, its blocks [[P, Q], [Q', R]] with P = R and Q
    // antisymmetric.
    bool blind_to_turn() const
    {
        if (levels || n != 16) return false;
        for (int i = 0; i < R; ++i) {
            const double* S = form(i);
            double largest = 0.0;
            for (int k = 0; k < n * n; ++k) largest = std::max(largest, std::abs(S[k]));
            const double slack = 64.0 * eps * largest;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    if (!(std::abs(S[r + n * c] - S[r + 8 + n * (c + 8)]) <= slack) ||
                        !(std::abs(S[r + n * (c + 8)] + S[r + 8 + n * c]) <= slack))
                        return false;
        }
        return true;
    }

    // Each channel's values from the best setting's outward, so that of
    // boxes with equal bounds the nearer is searched first. A channel that
    // enters no form keeps the best setting's value. The first channel that
    // acts takes only half of its values, since u and -u give every form
    // the same value (levels v and -v, phases v and v + half a turn).
    void choose_values(const setting8& best)
    {
        bool halved = false;
        for (int d = 0; d < 8; ++d) {
            const int e = channel[static_cast<std::size_t>(d)];
            std::vector<int>& list = values[static_cast<std::size_t>(d)];
            const int centre = std::clamp(static_cast<int>(std::lround(best[static_cast<std::size_t>(e)] - first)), 0, count - 1);
            if (!(weight_[static_cast<std::size_t>(e)] > 0.0)) {
                list.push_back(centre);
                continue;
            }
            // Forms blind to a common turn: every setting has a turn that
            // gives the first acting channel the best's value.
            if (!halved && turned_alike_) {
                list.push_back(centre);
                halved = true;
                continue;
            }
            for (int j = 0; j < 2 * count; ++j) {
                const int step = (j & 1) ? (j + 1) / 2 : -(j / 2);
                int k = centre + step;
                if (!levels) k = ((k % count) + count) % count;
                if (k < 0 || k >= count) continue;
                if (std::find(list.begin(), list.end(), k) != list.end()) continue;
                if (!halved && (levels ? first + k < 0.0 : k >= count / 2)) continue;
                list.push_back(k);
            }
            halved = true;
        }
    }

    void tabulate_drives()
    {
        w_.assign(static_cast<std::size_t>(8 * 2 * count), 0.0);
        for (int d = 0; d < 8; ++d)
            for (int j = 0; j < value_count(d); ++j) {
                const double v = value(d, j);
                double* w0 = &w_[static_cast<std::size_t>((d * 2) * count + j)];
                double* w1 = &w_[static_cast<std::size_t>((d * 2 + 1) * count + j)];
                if (m_.phases()) {
                    // As drive_of computes them, so that a leaf's drive is the setting's.
                    const portable::sin_cos turn = portable::sincos(v * settings.radians_per_step);
                    *w0 = m_.amplitude() * turn.cos;
                    *w1 = m_.amplitude() * turn.sin;
                } else {
                    *w0 = v;
                }
            }
    }

    void tabulate_own_terms()
    {
        own_.assign(static_cast<std::size_t>(rows * 8 * count), 0.0);
        for (int i = 0; i < rows; ++i)
            for (int d = 0; d < 8; ++d)
                for (int j = 0; j < value_count(d); ++j) {
                    double s = 0.0;
                    for (int g = 0; g < per; ++g)
                        for (int h = 0; h < per; ++h)
                            s += drive(d, g)[j] * form_entry(i, entry(d, g), entry(d, h)) * drive(d, h)[j];
                    own_[static_cast<std::size_t>((i * 8 + d) * count + j)] = s;
                }
    }

    // Each free channel also carries its products with the channels free
    // after it: for its value j, the lowest and highest 2 w_d(j)' S_da w_a
    // over every value of each later channel a. Summed over the free
    // channels' values, this encloses the products between free channels
    // more tightly than each pair's range alone: a channel at a small value
    // brings small products.
    //
    // A row whose form is all zero has no products. A level's product is
    // (w_d S_da) w_a, monotone in w_a however it rounds, so its extremes
    // are those at w_a's: the same bits as a pass over every value.
    void tabulate_free_products()
    {
        own_low_ = own_;
        own_high_ = own_;
        const int size = n * n;
        std::array<double, 8> lowest{}, highest{};
        for (int a = 0; a < 8; ++a) {
            const double* w = drive(a, 0);
            lowest[static_cast<std::size_t>(a)] = *std::min_element(w, w + value_count(a));
            highest[static_cast<std::size_t>(a)] = *std::max_element(w, w + value_count(a));
        }
        constant_.assign(static_cast<std::size_t>(rows), false);
        for (int i = 0; i < rows; ++i) {
            constant_[static_cast<std::size_t>(i)] = std::all_of(form(i), form(i) + size, [](double x) { return x == 0.0; });
            if (constant(i)) continue;
            for (int d = 0; d < 8; ++d)
                for (int j = 0; j < value_count(d); ++j) {
                    double low = 0.0, high = 0.0;
                    for (int a = d + 1; a < 8; ++a) {
                        double lo = infinity, hi = -infinity;
                        if (per == 1) {
                            const double c = drive(d, 0)[j] * form_entry(i, entry(d, 0), entry(a, 0));
                            const double one = 2.0 * (c * lowest[static_cast<std::size_t>(a)]);
                            const double other = 2.0 * (c * highest[static_cast<std::size_t>(a)]);
                            lo = std::min(one, other);
                            hi = std::max(one, other);
                        } else {
                            // The sum in the order g, h of (w_dg S_gh) w_ah.
                            double c[2][2];
                            for (int g = 0; g < 2; ++g)
                                for (int h = 0; h < 2; ++h) c[g][h] = drive(d, g)[j] * form_entry(i, entry(d, g), entry(a, h));
                            const double* v0 = drive(a, 0);
                            const double* v1 = drive(a, 1);
                            for (int l = 0; l < value_count(a); ++l) {
                                double s = 0.0;
                                s += c[0][0] * v0[l];
                                s += c[0][1] * v1[l];
                                s += c[1][0] * v0[l];
                                s += c[1][1] * v1[l];
                                lo = std::min(lo, 2.0 * s);
                                hi = std::max(hi, 2.0 * s);
                            }
                        }
                        low += lo;
                        high += hi;
                    }
                    own_low_[static_cast<std::size_t>((i * 8 + d) * count + j)] += low;
                    own_high_[static_cast<std::size_t>((i * 8 + d) * count + j)] += high;
                }
        }
    }

    const residual_model& m_;
    double umax_ = 0.0;               // the largest drive entry
    std::vector<double> forms_;       // [row][n x n]
    std::vector<double> targets_;     // [row]
    std::array<double, 8> weight_{};  // how much each channel moves the forms
    std::vector<double> w_;           // [depth][entry][value]
    std::vector<double> own_;         // [row][depth][value]
    std::vector<double> own_low_;     // [row][depth][value]: with the products with later channels
    std::vector<double> own_high_;
    std::vector<bool> constant_;      // [row]: its form all zero
    bool turned_alike_ = false;       // the settings taken modulo a common turn
};

// A box at the task depth: its fixed values and its bound.
struct task_box {
    std::array<int, task_depth> path{};
    double bound = 0.0;
};

// What the team shares.
struct shared_search {
    std::atomic<double> lowest;            // the lowest exact cost found by anyone
    std::atomic<bool> stop{false};         // the deadline passed, or a thread failed
    std::atomic<int> next_task{0};
    std::atomic<int> first_hit{INT_MAX};  // the first task that found a cost within the tolerance
    std::atomic<std::int64_t> nodes_left;  // boxes the team may still bound
    double stop_cost;
    clock_type::time_point deadline;

    explicit shared_search(double start_cost, double stop, clock_type::time_point until, std::int64_t budget)
        : lowest(std::isnan(start_cost) ? infinity : start_cost), nodes_left(budget), stop_cost(stop), deadline(until)
    {
    }

    // Takes count boxes from the budget; false (and a stop) once it is spent.
    bool spend(std::int64_t count)
    {
        if (nodes_left.fetch_sub(count, std::memory_order_relaxed) >= count) return true;
        stop = true;
        return false;
    }

    // A box whose bound exceeds this holds no setting worth visiting: none
    // as cheap as the lowest cost found, none within the tolerance.
    double cut() const { return std::max(lowest.load(std::memory_order_relaxed), stop_cost); }

    void offer(double cost)
    {
        double seen = lowest.load(std::memory_order_relaxed);
        while (cost < seen && !lowest.compare_exchange_weak(seen, cost, std::memory_order_relaxed)) {
        }
    }
};

// What one thread found.
struct thread_outcome {
    bool found = false;
    setting8 setting{};
    double cost = infinity;
    int hit_task = INT_MAX;  // the task whose first leaf within the tolerance is hit
    setting8 hit{};
    double hit_cost = 0.0;
    double open_bound = infinity;  // the lowest bound of a box left open at a stop
    std::int64_t nodes = 0;
    std::int64_t evaluations = 0;
};

// One thread's depth-first search of the boxes below a task.
class box_search {
public:
    box_search(const lattice_tables& t, shared_search& shared, const call_context& ctx, const thread_cost& cost,
               thread_outcome& out)
        : t_(t), s_(shared), ctx_(ctx), cost_(cost), out_(out),
          p_(static_cast<std::size_t>(9 * t.rows * t.n), 0.0), q_(static_cast<std::size_t>(9 * t.rows), 0.0),
          bounds_(static_cast<std::size_t>(8 * t.count)), keys_(static_cast<std::size_t>(8 * t.count)),
          tried_(static_cast<std::size_t>(8 * t.count))
    {
    }

    // The boxes of the task depth in the order a search visits them (by
    // bound, then by value order), those that cannot be cut yet.
    std::vector<task_box> tasks(int depth)
    {
        std::vector<task_box> boxes;
        collect(0, depth, boxes);
        return boxes;
    }

    double root_bound() { return bound(0, infinity); }

    void run(int task, const task_box& box, int depth)
    {
        task_ = task;
        for (int d = 0; d < depth; ++d) {
            fix(d, box.path[static_cast<std::size_t>(d)]);
            path_[static_cast<std::size_t>(d)] = box.path[static_cast<std::size_t>(d)];
        }
        ended_ = false;
        visit(depth, box.bound);
    }

    // Look for a stop now and then: the deadline or an interrupt; and at
    // every box, the node budget.
    bool stopping()
    {
        if (s_.nodes_left.load(std::memory_order_relaxed) <= 0) s_.stop = true;
        if (++checks_ % check_every == 0) {
            if (interrupt_requested()) {
                s_.stop = true;
                break_check(ctx_);
            }
            if (clock_type::now() >= s_.deadline) s_.stop = true;
        }
        return s_.stop.load(std::memory_order_relaxed);
    }

private:
    double* p(int d, int i) { return &p_[static_cast<std::size_t>((d * t_.rows + i) * t_.n)]; }
    double& q(int d, int i) { return q_[static_cast<std::size_t>(d * t_.rows + i)]; }

    // Fixes the channel at depth d to its j-th value: the state of depth d + 1,
    // S_i u and u' S_i u of the fixed channels' drive u.
    void fix(int d, int j)
    {
        const double* w0 = t_.drive(d, 0);
        const double* w1 = t_.drive(d, 1);
        const int n = t_.n;
        const bool last = d + 1 == 8;  // a leaf needs only the forms' values
        for (int i = 0; i < t_.rows; ++i) {
            if (t_.constant(i)) continue;  // its state stays zero
            const double* from = p(d, i);
            double* to = p(d + 1, i);
            const double* S = t_.form(i);
            double linear = from[t_.entry(d, 0)] * w0[j];
            if (t_.per == 2) linear += from[t_.entry(d, 1)] * w1[j];
            q(d + 1, i) = q(d, i) + 2.0 * linear + t_.own(i, d)[j];
            if (last) continue;
            const double* c0 = S + n * t_.entry(d, 0);
            if (t_.per == 1) {
                for (int r = 0; r < n; ++r) to[r] = from[r] + c0[r] * w0[j];
            } else {
                const double* c1 = S + n * t_.entry(d, 1);
                for (int r = 0; r < n; ++r) to[r] = from[r] + (c0[r] * w0[j] + c1[r] * w1[j]);
            }
        }
    }

    // A lower bound on the exact cost of every setting in the box of depth
    // d: the larger of the two rows' sums, the turned rows first. It stops
    // adding once a sum exceeds `enough`: the box is cut then whatever the
    // rest. Of boxes with equal bounds the one whose enclosures are centred
    // nearest their targets is searched first: key_ holds the sum of the
    // targets' distances from the centres, in half widths, squared.
    double bound(int d, double enough)
    {
        key_ = 0.0;
        const double turned = t_.rows > t_.R ? rows_bound(d, t_.R, t_.rows, t_.shrink[1], enough) : 0.0;
        if (turned > enough) return turned;
        return std::max(turned, rows_bound(d, 0, t_.R, t_.shrink[0], enough));
    }

    double rows_bound(int d, int first_row, int end_row, double shrink, double enough)
    {
        double sum = 0.0;
        for (int i = first_row; i < end_row; ++i) {
            const double* pi = p(d, i);
            double low = q(d, i);
            double high = low;
            // A constant row's free channels add nothing.
            for (int a = t_.constant(i) ? 8 : d; a < 8; ++a) {
                const int count = t_.value_count(a);
                const double* own_low = t_.own_low(i, a);
                const double* own_high = t_.own_high(i, a);
                const double* w0 = t_.drive(a, 0);
                const double c0 = 2.0 * pi[t_.entry(a, 0)];
                double lo = infinity, hi = -infinity;
                if (t_.per == 1) {
                    for (int j = 0; j < count; ++j) {
                        const double linear = c0 * w0[j];
                        const double cl = own_low[j] + linear, ch = own_high[j] + linear;
                        lo = cl < lo ? cl : lo;
                        hi = ch > hi ? ch : hi;
                    }
                } else {
                    const double* w1 = t_.drive(a, 1);
                    const double c1 = 2.0 * pi[t_.entry(a, 1)];
                    for (int j = 0; j < count; ++j) {
                        const double linear = c0 * w0[j] + c1 * w1[j];
                        const double cl = own_low[j] + linear, ch = own_high[j] + linear;
                        lo = cl < lo ? cl : lo;
                        hi = ch > hi ? ch : hi;
                    }
                }
                low += lo;
                high += hi;
            }
            const double target = t_.target(i), margin = t_.margin[static_cast<std::size_t>(i)];
            const double gap = std::max({low - margin - target, target - high - margin, 0.0}) * cost_scale;
            sum += gap * gap;
            const double width = 0.5 * (high - low) + margin;
            const double off = width > 0.0 ? (0.5 * (low + high) - target) / width : 0.0;
            key_ += off * off;
            if (sum * shrink > enough) break;
        }
        return sum * shrink;
    }

    // The boxes below the one of depth d (its state set), to `depth`.
    void collect(int d, int depth, std::vector<task_box>& boxes)
    {
        if (d == depth) {
            task_box box;
            for (int a = 0; a < depth && a < task_depth; ++a)
                box.path[static_cast<std::size_t>(a)] = path_[static_cast<std::size_t>(a)];
            box.bound = bound(d, infinity);
            boxes.push_back(box);
            return;
        }
        int* order = children(d);
        for (int r = 0; r < t_.value_count(d); ++r) {
            const int j = order[r];
            if (child_bound(d, j) > s_.cut()) break;
            fix(d, j);
            path_[static_cast<std::size_t>(d)] = j;
            collect(d + 1, depth, boxes);
        }
    }

    double& child_bound(int d, int j) { return bounds_[static_cast<std::size_t>(d * t_.count + j)]; }

    // Bounds every child of the box of depth d; their value indices by
    // bound, of equal bounds in value order.
    int* children(int d)
    {
        int* order = &tried_[static_cast<std::size_t>(d * t_.count)];
        const int count = t_.value_count(d);
        const double cut = s_.cut();
        for (int j = 0; j < count; ++j) {
            fix(d, j);
            child_bound(d, j) = bound(d + 1, cut);
            keys_[static_cast<std::size_t>(d * t_.count + j)] = key_;
            order[j] = j;
        }
        out_.nodes += count;
        s_.spend(count);
        const double* keys = &keys_[static_cast<std::size_t>(d * t_.count)];
        std::stable_sort(order, order + count, [&](int a, int b) {
            const double ba = child_bound(d, a), bb = child_bound(d, b);
            return ba < bb || (ba == bb && keys[a] < keys[b]);
        });
        return order;
    }

    void leaf()
    {
        setting8 s{};
        for (int d = 0; d < 8; ++d)
            s[static_cast<std::size_t>(t_.channel[static_cast<std::size_t>(d)])] = t_.value(d, path_[static_cast<std::size_t>(d)]);
        const double c = cost_(ctx_, s);
        ++out_.evaluations;
        if (better(c, s, out_.cost, out_.setting)) {
            out_.found = true;
            out_.setting = s;
            out_.cost = c;
        }
        s_.offer(c);
        if (c <= s_.stop_cost && task_ < out_.hit_task) {
            // The first leaf of this task within the tolerance ends it, and
            // every later task.
            out_.hit_task = task_;
            out_.hit = s;
            out_.hit_cost = c;
            ended_ = true;
            int seen = s_.first_hit.load();
            while (task_ < seen && !s_.first_hit.compare_exchange_weak(seen, task_)) {
            }
        }
    }

    // The box of depth d, its state set and its bound known.
    void visit(int d, double own_bound)
    {
        if (d == 8) return leaf();
        if (stopping() || task_ > s_.first_hit.load(std::memory_order_relaxed)) {
            if (!(task_ > s_.first_hit.load())) out_.open_bound = std::min(out_.open_bound, own_bound);
            ended_ = true;
            return;
        }
        int* order = children(d);
        const int count = t_.value_count(d);
        for (int r = 0; r < count; ++r) {
            const int j = order[r];
            if (child_bound(d, j) > s_.cut()) break;
            fix(d, j);
            path_[static_cast<std::size_t>(d)] = j;
            visit(d + 1, child_bound(d, j));
            if (ended_) {
                // Left at a stop: the boxes not yet searched stay open.
                if (s_.stop.load())
                    for (int rest = r + 1; rest < count; ++rest)
                        out_.open_bound = std::min(out_.open_bound, child_bound(d, order[rest]));
                return;
            }
        }
    }

    const lattice_tables& t_;
    shared_search& s_;
    const call_context& ctx_;
    const thread_cost& cost_;
    thread_outcome& out_;
    std::vector<double> p_;       // [depth][residual][entry]
    std::vector<double> q_;       // [depth][residual]
    std::vector<double> bounds_;  // [depth][value]: the children's bounds
    std::vector<double> keys_;    // [depth][value]: and their keys
    double key_ = 0.0;
    std::vector<int> tried_;      // [depth][rank]: the children by bound
    std::array<int, 8> path_{};
    int task_ = 0;
    bool ended_ = false;
    std::int64_t checks_ = 0;
};

}  // namespace

certify_result certify_lattice(const call_context& ctx, const force_model& forces,
                               const residual_model& model, optimize_kind kind,
                               const setting8& best, double best_cost, double stop_cost, int threads,
                               const thread_cost& cost, clock_type::time_point deadline,
                               std::int64_t node_budget, bool modulo_turn)
{
    certify_result result{best, best_cost, false, 0.0, 0, 0};
    // Within the tolerance already: no setting can be cheaper by more.
    if (best_cost <= stop_cost) {
        result.certified = true;
        return result;
    }
    const lattice_tables tables(forces, model, kind, best, modulo_turn);
    // Forms or targets that are not finite have no enclosures.
    if (!tables.finite()) return result;

    shared_search shared(best_cost, stop_cost, deadline, node_budget);
    int depth = 0;
    while (depth < task_depth && tables.value_count(depth) > 1) ++depth;
    thread_outcome first;
    std::vector<task_box> tasks;
    {
        box_search opener(tables, shared, ctx, cost, first);
        const double root = opener.root_bound();
        ++first.nodes;
        if (!(root > shared.cut())) tasks = opener.tasks(depth);
    }
    const int task_count = static_cast<int>(tasks.size());
    const int team = std::max(1, std::min(threads, task_count));
    std::vector<thread_outcome> outcomes(static_cast<std::size_t>(team));
    outcomes[0] = first;
    parallel_loop(ctx, team, 0, team - 1, [&](const call_context& c, std::int32_t t) {
        thread_outcome& out = outcomes[static_cast<std::size_t>(t)];
        try {
            box_search search(tables, shared, c, cost, out);
            for (;;) {
                const int task = shared.next_task.fetch_add(1);
                if (task >= task_count || task > shared.first_hit.load()) break;
                const task_box& box = tasks[static_cast<std::size_t>(task)];
                if (shared.stop.load() || search.stopping()) {
                    out.open_bound = std::min(out.open_bound, box.bound);
                    break;
                }
                if (box.bound > shared.cut()) continue;
                search.run(task, box, depth);
            }
        } catch (...) {
            shared.stop = true;  // the others end too; the error is raised after the join
            throw;
        }
    });

    for (const thread_outcome& out : outcomes) {
        result.nodes += out.nodes;
        result.evaluations += out.evaluations;
    }
    // A cost within the tolerance: the first such leaf of the first task
    // that has one, whichever thread ran it.
    const thread_outcome* hit = nullptr;
    for (const thread_outcome& out : outcomes)
        if (out.hit_task < INT_MAX && (!hit || out.hit_task < hit->hit_task)) hit = &out;
    if (hit) {
        result.setting = hit->hit;
        result.cost = hit->hit_cost;
        result.certified = true;
        result.lower_bound = 0.0;
        return result;
    }
    for (const thread_outcome& out : outcomes)
        if (out.found && better(out.cost, out.setting, result.cost, result.setting)) {
            result.setting = out.setting;
            result.cost = out.cost;
        }
    double open = infinity;
    for (const thread_outcome& out : outcomes) open = std::min(open, out.open_bound);
    for (int task = std::min(shared.next_task.load(), task_count); task < task_count; ++task)
        open = std::min(open, tasks[static_cast<std::size_t>(task)].bound);
    result.certified = !shared.stop.load();
    result.lower_bound = result.certified ? result.cost : std::min(result.cost, open);
    return result;
}

}  // namespace drivefit::optimize
