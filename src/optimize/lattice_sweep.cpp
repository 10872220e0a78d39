/*
 * Improves a setting on a lattice by moving to better neighbours that differ in one or two
 * channels. For each setting, screen.set tabulates how every residual changes with each channel,
 * and single_costs and pair_costs combine those tables into approximate costs. sweep_lattice
 * gathers the neighbours that look no worse, tries them with the caller's exact cost from the most
 * promising on, and starts over after the first real gain. The screen decides what is tried, but
 * only the exact cost decides a move.
 */
#include "optimize/lattice_sweep.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace drivefit::optimize {

namespace {

// Channel value k stands for first + k, so neighbouring values are one apart.
struct lattice {
    int count;     // values per channel
    double first;  // the lowest
};

// Levels run from minus to plus the limit with zero included: a limit of 3 would give 7 values
// from -3. Phases cover one turn without repeating its end.
lattice lattice_of(optimize_kind kind)
{
    return kind == optimize_kind::levels ? lattice{2 * static_cast<int>(settings.amplitude_limit) + 1,
                                                   -settings.amplitude_limit}
                                         : lattice{settings.phase_steps, 0.0};
}

// A neighbour: one or two channels set to other values.
struct move {
    // The screened cost, used only to filter and order the moves; it never becomes the reported
    // cost.
    double screened;
    int e, k, f, l;  // f < 0: one channel
};

// Working storage owned by the caller, which keeps the cost methods const and reuses one buffer
// across all pairs.
struct pair_scratch {
    std::vector<double> sums;
};

// The residuals of one setting and the change of every form under a change
// of one channel, from which any one- or two-channel change follows.
class screen {
public:
    // Allocates every table once, so that set can be called for setting after setting. The model
    // is held by reference and must outlive the screen.
    screen(const residual_model& m, optimize_kind kind)
        : m_(m), lat_(lattice_of(kind)), R_(m.residual_count()), n_(m.dimension()),
          residual_(static_cast<std::size_t>(R_)),
          p_(static_cast<std::size_t>(8 * lat_.count)),
          q_(static_cast<std::size_t>(8 * lat_.count)),
          single_(static_cast<std::size_t>(8 * lat_.count * R_)),
          by_residual_(single_.size())
    {
    }

    // Must run before any cost is asked for, and again after each move, because all tables are
    // relative to the setting given here.
    void set(const setting8& s)
    {
        vector8 x;
        for (int e = 0; e < 8; ++e) x[e] = s[static_cast<std::size_t>(e)];
        double u[16];
        m_.drive(x, u);
        current_ = 0.0;
        std::vector<double> v(static_cast<std::size_t>(n_));
        // The change of the drive entries of channel e at value k: (p, q) at (e, e + 8).
        for (int e = 0; e < 8; ++e)
            for (int k = 0; k < lat_.count; ++k) {
                // At the channel's present value p and q come out as zero, up to rounding, and so
                // does the change.
                const std::size_t ek = index(e, k);
                const double value = lat_.first + k;
                if (m_.phases()) {
                    const double theta = value * settings.radians_per_step;
                    p_[ek] = m_.amplitude() * std::cos(theta) - u[e];
                    q_[ek] = m_.amplitude() * std::sin(theta) - u[e + 8];
                } else {
                    p_[ek] = value - u[e];
                    q_[ek] = 0.0;
                }
            }
        for (int i = 0; i < R_; ++i) {
            const double* S = m_.form(i);
            double f = 0.0;
            for (int r = 0; r < n_; ++r) {
                double sum = 0.0;
                for (int c = 0; c < n_; ++c) sum += S[r + n_ * c] * u[c];
                // v = S u is shared by all changes of this form, so each of them then costs a few
                // products instead of a full quadratic form.
                v[static_cast<std::size_t>(r)] = sum;
                f += u[r] * sum;
            }
            const double res = f - m_.target(i);
            residual_[static_cast<std::size_t>(i)] = res;
            current_ += (res * cost_scale) * (res * cost_scale);
            for (int e = 0; e < 8; ++e)
                for (int k = 0; k < lat_.count; ++k) {
                    const std::size_t ek = index(e, k);
                    const double p = p_[ek], q = q_[ek];
                    // Moving u by d changes u'Su by 2 d'(Su) + d'Sd, which relies on S being
                    // symmetric. With S = 1, u = 2 and a move to 3, this is 2*1*2 + 1 = 5, the
                    // same as 9 - 4.
                    double d = 2.0 * p * v[static_cast<std::size_t>(e)] + p * p * entry(S, e, e);
                    if (m_.phases())
                        d += 2.0 * q * v[static_cast<std::size_t>(e + 8)] +
                             2.0 * p * q * entry(S, e, e + 8) + q * q * entry(S, e + 8, e + 8);
                    single_[ek * static_cast<std::size_t>(R_) + static_cast<std::size_t>(i)] = d;
                    // Stored twice because the inner loops differ: pair_costs walks the residuals
                    // of one fixed value of f, while both cost methods need all values of e side
                    // by side.
                    by_residual_[static_cast<std::size_t>((e * R_ + i) * lat_.count + k)] = d;
                }
        }
        setting_ = s;
    }

    double current() const { return current_; }
    int count() const { return lat_.count; }
    int residuals() const { return R_; }
    // Needs a setting that lies on the lattice; rounding only absorbs floating-point error in the
    // subtraction.
    int value_index(int e) const { return static_cast<int>(std::lround(setting_[static_cast<std::size_t>(e)] - lat_.first)); }
    double value(int k) const { return lat_.first + k; }

    // Every k of channel e, screened: calls take(k, cost), the values of k
    // in the vector lanes as in pair_costs.
    template <class Take>
    void single_costs(int e, pair_scratch& w, Take&& take) const
    {
        using array = Eigen::ArrayXd;
        const Eigen::Index count = lat_.count;
        w.sums.resize(static_cast<std::size_t>(count));
        Eigen::Map<array> sums(w.sums.data(), count);
        sums.setZero();
        for (int i = 0; i < R_; ++i) {
            const Eigen::Map<const array> de(&by_residual_[static_cast<std::size_t>((e * R_ + i) * lat_.count)], count);
            sums += ((de + residual_[static_cast<std::size_t>(i)]) * cost_scale).square();
        }
        const int ke = value_index(e);
        // The present value is skipped because staying put is not a move.
        for (int k = 0; k < lat_.count; ++k)
            if (k != ke) take(k, w.sums[static_cast<std::size_t>(k)]);
    }

    // Every (k, l) of channels e < f, screened: calls take(k, l, cost). For
    // each l the costs of all k are summed together, residual by residual,
    // so that the values of k fill the vector lanes.
    template <class Take>
    void pair_costs(int e, int f, pair_scratch& w, Take&& take) const
    {
        using array = Eigen::ArrayXd;
        const int ke = value_index(e), kf = value_index(f);
        const Eigen::Index count = lat_.count;
        w.sums.resize(static_cast<std::size_t>(count));
        Eigen::Map<array> sums(w.sums.data(), count);
        const Eigen::Map<const array> pe(&p_[index(e, 0)], count), qe(&q_[index(e, 0)], count);
        for (int l = 0; l < lat_.count; ++l) {
            // Keeping f at its present value would be a one-channel move, which single_costs
            // already covers; k == ke is skipped below for the same reason.
            if (l == kf) continue;
            const std::size_t fl = index(f, l);
            const double* df = &single_[fl * static_cast<std::size_t>(R_)];
            sums.setZero();
            for (int i = 0; i < R_; ++i) {
                const double* S = m_.form(i);
                // The part of the new residual that does not depend on k: the old residual plus
                // the change made by f alone.
                const double base = residual_[static_cast<std::size_t>(i)] + df[i];
                // The cross term 2 (p_e, q_e) S_ef (p_f, q_f)' = p_e w1 + q_e w2.
                const double w1 = 2.0 * (entry(S, e, f) * p_[fl] + (m_.phases() ? entry(S, e, f + 8) * q_[fl] : 0.0));
                // Two changes made together add a cross term to the separate ones. With S_ef =
                // 0.5, p_e = 2, p_f = 3 and no q, w1 is 3 and the term is 6. It is linear in p_e
                // and q_e, so w1 and w2 serve every k.
                const double w2 = m_.phases() ? 2.0 * (entry(S, e + 8, f) * p_[fl] + entry(S, e + 8, f + 8) * q_[fl]) : 0.0;
                const Eigen::Map<const array> de(&by_residual_[static_cast<std::size_t>((e * R_ + i) * lat_.count)], count);
                sums += ((((de + base) + pe * w1) + qe * w2) * cost_scale).square();
            }
            for (int k = 0; k < lat_.count; ++k)
                if (k != ke) take(k, l, w.sums[static_cast<std::size_t>(k)]);
        }
    }

private:
    std::size_t index(int e, int k) const { return static_cast<std::size_t>(e * lat_.count + k); }
    double entry(const double* S, int r, int c) const { return S[r + n_ * c]; }

    const residual_model& m_;
    // lat_, R_ and n_ have to stay ahead of the vectors: members are initialised in declaration
    // order, and the table sizes are computed from them.
    lattice lat_;
    int R_, n_;
    setting8 setting_{};
    double current_ = 0.0;
    std::vector<double> residual_;
    std::vector<double> p_, q_;
    std::vector<double> single_;       // [e][k][residual]
    std::vector<double> by_residual_;  // the same, [e][residual][k]
};

}  // namespace

setting8 round_to_lattice(optimize_kind kind, const vector8& x)
{
    setting8 s{};
    for (int e = 0; e < 8; ++e) {
        // Under the default rounding mode halves go to the even neighbour, so 2.5 becomes 2.
        double v = std::nearbyint(x[e]);
        if (kind == optimize_kind::levels) {
            v = std::clamp(v, -settings.amplitude_limit, settings.amplitude_limit);
        } else {
            const double turn = settings.phase_steps;
            // Wrapping after rounding sends a value just below a full turn to 0: with 16 steps,
            // 15.7 rounds to 16 and becomes 0.
            v = v - turn * std::floor(v / turn);
        }
        // A NaN survives both the clamp and the wrap; 0 lies on either lattice and takes its
        // place.
        s[static_cast<std::size_t>(e)] = std::isfinite(v) ? v : 0.0;
    }
    return s;
}

// Expects start on the lattice and start_cost to be its exact cost. Each move strictly lowers that
// cost and the lattice is finite, so the loop ends even without a deadline. On a timeout the best
// setting so far is returned with local_optimum still false.
sweep_result sweep_lattice(const residual_model& model, optimize_kind kind, setting8 start,
                           double start_cost, const exact_cost& cost, bool pairs,
                           double cost_floor, std::chrono::steady_clock::time_point deadline)
{
    screen sc(model, kind);
    sweep_result out{start, start_cost, 0, false};
    std::vector<move> close;
    pair_scratch scratch;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return out;
        sc.set(out.setting);
        // Neighbours that screen as no worse than here, give or take the
        // rounding of the two ways of computing the cost.
        const double limit = sc.current() + settings.screen_relative * std::abs(sc.current()) + cost_floor;
        close.clear();
        for (int e = 0; e < 8; ++e)
            sc.single_costs(e, scratch, [&](int k, double c) {
                ++out.evaluations;
                // A NaN cost fails this test, which also keeps NaN out of the sort below.
                if (c <= limit) close.push_back({c, e, k, -1, 0});
            });
        // Far more work than the single moves: with 16 values per channel there are 8 * 15 = 120
        // of those, but 28 * 225 = 6300 pair moves. Hence the deadline check for every pair of
        // channels.
        if (pairs)
            for (int e = 0; e < 8; ++e)
                for (int f = e + 1; f < 8; ++f) {
                    if (std::chrono::steady_clock::now() >= deadline) return out;
                    sc.pair_costs(e, f, scratch, [&](int k, int l, double c) {
                        ++out.evaluations;
                        if (c <= limit) close.push_back({c, e, k, f, l});
                    });
                }
        std::stable_sort(close.begin(), close.end(),
                         [](const move& a, const move& b) { return a.screened < b.screened; });
        bool moved = false;
        for (const move& mv : close) {
            setting8 s = out.setting;
            s[static_cast<std::size_t>(mv.e)] = sc.value(mv.k);
            // A negative f marks a one-channel move, whose l is then only a filler.
            if (mv.f >= 0) s[static_cast<std::size_t>(mv.f)] = sc.value(mv.l);
            const double c = cost(s);
            ++out.evaluations;
            if (c < out.cost) {
                out.setting = s;
                out.cost = c;
                moved = true;
                // The remaining entries were screened around the old setting and no longer apply,
                // so the outer loop rebuilds the list.
                break;
            }
        }
        if (!moved) {
            // Without pairs only one-channel neighbours were ruled out, which is not enough to
            // claim a local optimum.
            out.local_optimum = pairs;
            return out;
        }
    }
}

}  // namespace drivefit::optimize
