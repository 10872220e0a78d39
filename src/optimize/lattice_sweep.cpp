#include "optimize/lattice_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "optimize/kick_generator.hpp"

namespace drivefit::optimize {

namespace {

// Channel value k stands for first + k, so neighbouring values are one apart.
struct lattice {
    int count;     // values per channel
    double first;  // the lowest
};

lattice lattice_of(const residual_model& m, optimize_kind kind)
{
    if (m.drive_lattice()) return {m.lattice_values(), 0.0};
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

// z of a move of two phase channels: 1, four entries, their ten products.
constexpr int max_terms = 15;
// The moments' rows, and the coefficient rows they are summed from, are
// this long, a whole number of every vector unit's registers.
constexpr int moment_row = 16;
// The values of one channel whose pair forms are built side by side (21
// or 16, padded); a drive lattice of more values goes block by block.
constexpr int value_lanes = 24;
// The values of a two-entry channel whose costs are summed side by side.
constexpr int cost_lanes = 16;

int blocks_of(int count, int lanes) { return (count + lanes - 1) / lanes; }

// The moments of one setting's residuals under moves of one or two channels.
class neighbour_screen {
public:
    neighbour_screen(const residual_model& m, optimize_kind kind)
        : m_(m), lat_(lattice_of(m, kind)), R_(m.residual_count()), n_(m.dimension()),
          change_(static_cast<std::size_t>(8 * lat_.count * 2)),
          value_drive_(static_cast<std::size_t>(lat_.count * 2)),
          coefficients_(static_cast<std::size_t>(R_) * moment_row)
    {
        // The drive entries of a channel at each of its values, the same for
        // every channel: worked out once, not once a channel and setting.
        for (int k = 0; k < lat_.count; ++k) {
            double* d = &value_drive_[static_cast<std::size_t>(k * 2)];
            const double value = value_of(k);
            if (m_.phases()) {
                m_.channel_drive(value, d[0], d[1]);
            } else {
                d[0] = value;
                d[1] = 0.0;
            }
        }
    }

    void set(const setting8& s)
    {
        setting_ = s;
        products_ready_.fill(false);
        single_moments_ready_ = false;
        vector8 x;
        for (int e = 0; e < 8; ++e) x[e] = s[static_cast<std::size_t>(e)];
        // The residuals, each S_i u and their cost as the descent has them.
        current_ = m_.cost_at(x, at_);
        std::copy(at_.drive, at_.drive + 16, u_);
        // The change of channel e's drive entries at value k, and of the
        // one entry of a level channel at every value side by side.
        for (int e = 0; e < 8 && !m_.phases(); ++e)
            for (int k = 0; k < value_lanes; ++k)
                level_changes_[static_cast<std::size_t>(e * value_lanes + k)] =
                    k < lat_.count ? value_drive_[static_cast<std::size_t>(k * 2)] - u_[e] : 0.0;
        for (int e = 0; e < 8; ++e)
            for (int k = 0; k < lat_.count; ++k) {
                double* w = &change_[static_cast<std::size_t>((e * lat_.count + k) * 2)];
                const double* d = &value_drive_[static_cast<std::size_t>(k * 2)];
                if (m_.phases()) {
                    w[0] = d[0] - u_[e];
                    w[1] = d[1] - u_[e + 8];
                } else {
                    w[0] = d[0] - u_[e];
                    w[1] = 0.0;
                }
            }
    }

    double current() const { return current_; }
    double value_of(int k) const { return lat_.first + k; }
    int count() const { return lat_.count; }
    int index_of(int e) const
    {
        return static_cast<int>(std::lround(setting_[static_cast<std::size_t>(e)] - lat_.first));
    }

    // Every other value k of channel e: take(k, screened cost, its rounding
    // margin). A level channel's cost is a quartic in its change, for every
    // value at once; a two-entry channel's is z' M z in the lift z of its
    // change.
    template <class Take>
    void singles(int e, Take&& take)
    {
        const int ke = index_of(e);
        if (entries_per_channel() == 1) {
            const int D = single_moments_of(e);
            const double q[5] = {M_[0], 2.0 * M_[1], M_[moment_row + 1] + 2.0 * M_[2], 2.0 * M_[moment_row + 2],
                                 M_[2 * moment_row + 2]};
            const double* w = &level_changes_[static_cast<std::size_t>(e) * value_lanes];
            double costs[value_lanes];
            m_.kernels().quartic_costs(q, w, costs);
            const double scale = 64.0 * D * std::numeric_limits<double>::epsilon();
            for (int k = 0; k < lat_.count; ++k) {
                if (k == ke) continue;
                const double bound = norms_[0] + std::abs(w[k]) * norms_[1] + w[k] * w[k] * norms_[2];
                take(k, costs[k], scale * bound * bound);
            }
            return;
        }
        const int D = single_moments_of(e);
        for (int first = 0; first < lat_.count; first += cost_lanes) {
            const int values = std::min(cost_lanes, lat_.count - first);
            double costs[cost_lanes], margins[cost_lanes];
            forms(e, first, values, D, costs, margins);
            for (int j = 0; j < values; ++j)
                if (first + j != ke) take(first + j, costs[j], margins[j]);
        }
    }

    // Every (k, l) of channels e < f, neither at its value: take(k, l, cost,
    // margin). With channel e's value fixed, each entry of z is a multiple
    // of an entry of z_f, the z of channel f's move alone, so the cost is a
    // small form in z_f: N_k = T_k' M T_k, built once per value of e.
    template <class Take>
    void pairs(int e, int f, Take&& take)
    {
        const int channels[2] = {e, f};
        const int D = moments(channels, 2);
        const int m = entries_per_channel();
        const int Df = 1 + m + m * (m + 1) / 2;
        const int ke = index_of(e), kf = index_of(f);
        // A bound on every |z_a| over the moves, for the rounding margin.
        double wmax[4];
        for (int h = 0; h < m; ++h) {
            wmax[h] = largest_change(e, h);
            wmax[m + h] = largest_change(f, h);
        }
        double zmax[max_terms];
        lift_values(wmax, 2 * m, zmax);
        double bound = 0.0;
        for (int a = 0; a < D; ++a) bound += zmax[a] * norms_[a];
        const double margin = 64.0 * D * std::numeric_limits<double>::epsilon() * bound * bound;

        // z_a = factor[a] z_f[column[a]]: the columns follow from the
        // moves' shape alone, the factors from channel e's value.
        int column[max_terms];
        column[0] = 0;
        for (int h = 0; h < m; ++h) column[1 + h] = 0, column[1 + m + h] = 1 + h;
        for (int a = 0, t = 1 + 2 * m; a < 2 * m; ++a)
            for (int b = a; b < 2 * m; ++b, ++t)
                column[t] = b < m ? 0 : a < m ? 1 + (b - m) : 1 + m + product_index(a - m, b - m, m);
        // Only N's upper triangle is read: each (a, b) adds to its place
        // there, twice where both land on one diagonal entry (as the full
        // symmetric N would have it).
        constexpr int max_pairs = max_terms * (max_terms + 1) / 2;
        int place[max_pairs], a_of[max_pairs], b_of[max_pairs];
        bool twice[max_pairs];
        for (int a = 0, ab = 0; a < D; ++a)
            for (int b = a; b < D; ++b, ++ab) {
                const int lo = std::min(column[a], column[b]), hi = std::max(column[a], column[b]);
                place[ab] = lo * Df + hi;
                twice[ab] = b != a && lo == hi;
                a_of[ab] = a, b_of[ab] = b;
            }
        // The factors for every value of e side by side (zero beyond its
        // values), then every value's N at once, a block of values at a time.
        const double* products = m == 2 ? value_products(f) : nullptr;
        for (int first = 0; first < lat_.count; first += value_lanes) {
            const int values = std::min(value_lanes, lat_.count - first);
            double factors[max_terms * value_lanes] = {};
            for (int j = 0; j < values; ++j) {
                const double* we = change(e, first + j);
                int t = 0;
                factors[value_lanes * t++ + j] = 1.0;
                for (int h = 0; h < m; ++h) factors[value_lanes * t++ + j] = we[h];
                for (int h = 0; h < m; ++h) factors[value_lanes * t++ + j] = 1.0;
                for (int a = 0; a < 2 * m; ++a)
                    for (int b = a; b < 2 * m; ++b)
                        factors[value_lanes * t++ + j] = b < m ? we[a] * we[b] : a < m ? we[a] : 1.0;
            }
            double Ns[6 * 6 * value_lanes];
            m_.kernels().pair_forms(factors, M_, a_of, b_of, place, twice, D * (D + 1) / 2, Df * Df, Ns);
            double N[6 * 6];
            for (int j = 0; j < values; ++j) {
                const int k = first + j;
                if (k == ke) continue;
                for (int q = 0; q < Df * Df; ++q) N[q] = Ns[value_lanes * q + j];
                if (m == 1) {
                    // One entry per channel (the levels, one block of
                    // values): a quartic in channel f's change, for every
                    // value of f at once.
                    const double q[5] = {N[0], 2.0 * N[1], N[4] + 2.0 * N[2], 2.0 * N[5], N[8]};
                    double costs[value_lanes];
                    m_.kernels().quartic_costs(q, &level_changes_[static_cast<std::size_t>(f) * value_lanes], costs);
                    for (int l = 0; l < lat_.count; ++l)
                        if (l != kf) take(k, l, costs[l], margin);
                    continue;
                }
                // Two entries per channel: z_f' N z_f as the 21 products of
                // z_f's entries (twice off the diagonal), for a block of
                // values of f at once, each value's sum in the order of the
                // products.
                double upper[21], costs[cost_lanes];
                for (int a = 0, t = 0; a < Df; ++a)
                    for (int b = a; b < Df; ++b, ++t) upper[t] = N[a * Df + b];
                for (int block = 0; block * cost_lanes < lat_.count; ++block) {
                    m_.kernels().value_costs(upper, products + block * 21 * cost_lanes, 21, costs);
                    const int last = std::min(cost_lanes, lat_.count - block * cost_lanes);
                    for (int i = 0; i < last; ++i) {
                        const int l = block * cost_lanes + i;
                        if (l != kf) take(k, l, costs[i], margin);
                    }
                }
            }
        }
    }

private:
    int entries_per_channel() const { return m_.phases() ? 2 : 1; }

    // The drive entries a move of these channels changes.
    int entries(const int* channels, int c, int* idx) const
    {
        int d = 0;
        for (int j = 0; j < c; ++j) {
            idx[d++] = channels[j];
            if (m_.phases()) idx[d++] = channels[j] + 8;
        }
        return d;
    }

    // M = sum_i c_i c_i' for the channels' moves: c_i holds r_i, then
    // 2 (S_i u) at each changed entry, then S_i at each pair of them
    // (twice off the diagonal), all scaled as the residuals are.
    int moments(const int* channels, int c)
    {
        int idx[4];
        const int d = entries(channels, c, idx);
        const int D = 1 + d + d * (d + 1) / 2;
        std::fill(M_, M_ + max_terms * moment_row, 0.0);
        // The moments' kernel reads a row's first 4, 8 or 16 entries.
        const int width = D <= 4 ? 4 : D <= 8 ? 8 : 16;
        for (int i = 0; i < R_; ++i) {
            const double* S = m_.form(i);
            const double* v = at_.products.data() + static_cast<std::ptrdiff_t>(i) * n_;
            double* coef = &coefficients_[static_cast<std::size_t>(i) * moment_row];
            int t = 0;
            coef[t++] = at_.residuals[i];
            for (int j = 0; j < d; ++j) coef[t++] = 2.0 * cost_scale * v[idx[j]];
            for (int j = 0; j < d; ++j)
                for (int l = j; l < d; ++l)
                    coef[t++] = (j == l ? 1.0 : 2.0) * cost_scale * S[idx[j] + n_ * idx[l]];
            std::fill(coef + t, coef + width, 0.0);
        }
        m_.kernels().moments(coefficients_.data(), static_cast<std::size_t>(R_), D, M_);
        for (int a = 0; a < D; ++a) norms_[a] = std::sqrt(M_[a * moment_row + a]);
        return D;
    }

    // The moments of channel e's one-channel moves into M and the norms, as
    // moments() gives them: c_i = (r_i, 2 (S_i u) at the channel's entries,
    // S_i at each pair of them, twice off the diagonal), scaled. The sums of
    // all eight channels are made in one pass over the residuals, channel
    // beside channel, each in residual order (moments()' bits, and its
    // kernel's on every unit).
    int single_moments_of(int e)
    {
        const int m = entries_per_channel();
        const int D = 1 + m + m * (m + 1) / 2;  // 3 or 6
        const int terms = D * (D + 1) / 2;
        if (!single_moments_ready_) {
            double sums[max_single_terms][8] = {};
            for (int i = 0; i < R_; ++i) {
                const double* S = m_.form(i);
                const double* v = at_.products.data() + static_cast<std::ptrdiff_t>(i) * n_;
                double c[6][8];
                for (int f = 0; f < 8; ++f) {
                    const int idx[2] = {f, f + 8};
                    int t = 0;
                    c[t++][f] = at_.residuals[i];
                    for (int j = 0; j < m; ++j) c[t++][f] = 2.0 * cost_scale * v[idx[j]];
                    for (int j = 0; j < m; ++j)
                        for (int l = j; l < m; ++l)
                            c[t++][f] = (j == l ? 1.0 : 2.0) * cost_scale * S[idx[j] + n_ * idx[l]];
                }
                for (int a = 0, t = 0; a < D; ++a)
                    for (int b = a; b < D; ++b, ++t)
                        for (int f = 0; f < 8; ++f) sums[t][f] += c[b][f] * c[a][f];
            }
            for (int t = 0; t < terms; ++t)
                for (int f = 0; f < 8; ++f) single_moments_[static_cast<std::size_t>(t * 8 + f)] = sums[t][f];
            single_moments_ready_ = true;
        }
        for (int a = 0, t = 0; a < D; ++a)
            for (int b = a; b < D; ++b, ++t)
                M_[a * moment_row + b] = M_[b * moment_row + a] = single_moments_[static_cast<std::size_t>(t * 8 + e)];
        for (int a = 0; a < D; ++a) norms_[a] = std::sqrt(M_[a * moment_row + a]);
        return D;
    }

    const double* change(int e, int k) const
    {
        return &change_[static_cast<std::size_t>((e * lat_.count + k) * 2)];
    }

    // The 21 products of z_f's entries for every value of a two-entry
    // channel f (twice off the diagonal), product by product, worked out
    // once per setting.
    const double* value_products(int f)
    {
        const int blocks = blocks_of(lat_.count, cost_lanes);
        // Made at the first pair of two-entry channels: a level sweep needs none.
        if (products_.empty()) products_.resize(static_cast<std::size_t>(8 * blocks) * 21 * cost_lanes);
        double* p = &products_[static_cast<std::size_t>(f * blocks) * 21 * cost_lanes];
        if (!products_ready_[static_cast<std::size_t>(f)]) {
            double zf[6];
            for (int l = 0; l < lat_.count; ++l) {
                lift_values(change(f, l), 2, zf);
                double* block = p + (l / cost_lanes) * 21 * cost_lanes;
                for (int a = 0, t = 0; a < 6; ++a)
                    for (int b = a; b < 6; ++b, ++t)
                        block[t * cost_lanes + l % cost_lanes] = (a == b ? 1.0 : 2.0) * zf[a] * zf[b];
            }
            products_ready_[static_cast<std::size_t>(f)] = true;
        }
        return p;
    }

    // The largest |change| of entry h of channel e over its values.
    double largest_change(int e, int h) const
    {
        double largest = 0.0;
        for (int k = 0; k < lat_.count; ++k) largest = std::max(largest, std::abs(change(e, k)[h]));
        return largest;
    }

    // The place of w_a w_b (a <= b) among the products of d entries.
    static int product_index(int a, int b, int d) { return a * d - a * (a - 1) / 2 + (b - a); }

    // z of a change w of d drive entries: 1, the entries, their products.
    static void lift_values(const double* w, int d, double* z)
    {
        int t = 0;
        z[t++] = 1.0;
        for (int j = 0; j < d; ++j) z[t++] = w[j];
        for (int j = 0; j < d; ++j)
            for (int l = j; l < d; ++l) z[t++] = w[j] * w[l];
    }

    // z' M z for the lifts z of channel e's changes at values first ...
    // first + values - 1, and a bound on its rounding: a few ulps of
    // (sum_j |z_j| |c_.j|)^2. Each value's sums in the order of the terms,
    // the values side by side.
    void forms(int e, int first, int values, int D, double* costs, double* margins) const
    {
        double z[max_terms][cost_lanes] = {};
        for (int j = 0; j < values; ++j) {
            double lift[max_terms];
            lift_values(change(e, first + j), entries_per_channel(), lift);
            for (int a = 0; a < D; ++a) z[a][j] = lift[a];
        }
        double sum[cost_lanes] = {}, bound[cost_lanes] = {};
        for (int a = 0; a < D; ++a) {
            double row[cost_lanes] = {};
            for (int b = a + 1; b < D; ++b)
                for (int j = 0; j < cost_lanes; ++j) row[j] += M_[a * moment_row + b] * z[b][j];
            for (int j = 0; j < cost_lanes; ++j) {
                sum[j] += z[a][j] * (M_[a * moment_row + a] * z[a][j] + 2.0 * row[j]);
                bound[j] += std::abs(z[a][j]) * norms_[a];
            }
        }
        for (int j = 0; j < values; ++j) {
            costs[j] = sum[j];
            margins[j] = 64.0 * D * std::numeric_limits<double>::epsilon() * bound[j] * bound[j];
        }
    }

    const residual_model& m_;
    lattice lat_;
    int R_, n_;
    setting8 setting_{};
    double u_[16] = {};
    double current_ = 0.0;
    residual_scratch at_;           // the residuals (scaled) and S_i u of the setting
    std::vector<double> change_;    // [channel][value][2]
    std::vector<double> value_drive_;  // [value][2]
    std::vector<double> level_changes_ = std::vector<double>(8 * value_lanes);  // [channel][value]
    std::vector<double> products_;  // [channel][block of values][product][value in the block]
    std::array<bool, 8> products_ready_{};
    static constexpr int max_single_terms = 21;  // the moments of a two-entry channel's move
    std::array<double, max_single_terms * 8> single_moments_{};  // [moment][channel]
    bool single_moments_ready_ = false;
    std::vector<double> coefficients_;  // [residual][moment_row]: c_i of the moments
    double M_[max_terms * moment_row] = {};
    double norms_[max_terms] = {};
};

// Takes the first of the moves, best screened first, whose exact cost is
// lower than out's; false when none is.
bool take_first_lower(std::vector<move>& close, const neighbour_screen& sc, const exact_cost& cost,
                      sweep_result& out)
{
    std::stable_sort(close.begin(), close.end(),
                     [](const move& a, const move& b) { return a.screened < b.screened; });
    for (const move& mv : close) {
        setting8 s = out.setting;
        s[static_cast<std::size_t>(mv.e)] = sc.value_of(mv.k);
        if (mv.f >= 0) s[static_cast<std::size_t>(mv.f)] = sc.value_of(mv.l);
        const double c = cost(s);
        ++out.evaluations;
        if (c < out.cost) {
            out.setting = s;
            out.cost = c;
            return true;
        }
    }
    return false;
}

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

namespace {

// sweep_lattice on a screen that a caller of many sweeps keeps from one to
// the next (its buffers are made once).
sweep_result sweep_on(neighbour_screen& sc, setting8 start, double start_cost, const exact_cost& cost, bool pairs,
                      double idle_cost, const keep_going& go_on)
{
    sweep_result out{start, start_cost, 0, false};
    const double floor = settings.screen_floor * (std::isfinite(idle_cost) ? idle_cost : 0.0);
    if (!pairs) {
        // One channel at a time on the screen alone: a move screens lower by
        // more than the rounding could, and the exact cost is taken once.
        setting8 s = start;
        bool moved = false;
        while (go_on()) {
            sc.set(s);
            const double here = sc.current() - settings.screen_relative * std::abs(sc.current()) - floor;
            move best{here, -1, 0, -1, 0};
            for (int e = 0; e < 8; ++e)
                sc.singles(e, [&](int k, double c, double margin) {
                    ++out.evaluations;
                    if (c + margin < best.screened) best = {c + margin, e, k, -1, 0};
                });
            if (best.e < 0) break;
            s[static_cast<std::size_t>(best.e)] = sc.value_of(best.k);
            moved = true;
        }
        if (moved) {
            const double c = cost(s);
            ++out.evaluations;
            if (c < out.cost) out.setting = s, out.cost = c;
        }
        return out;
    }
    std::vector<move> close;
    for (;;) {
        if (!go_on()) return out;
        sc.set(out.setting);
        // Neighbours that screen as no worse than here, give or take the
        // rounding of the two ways of computing the cost.
        const double here = sc.current() + settings.screen_relative * std::abs(sc.current()) + floor;
        close.clear();
        for (int e = 0; e < 8; ++e)
            sc.singles(e, [&](int k, double c, double margin) {
                ++out.evaluations;
                if (c <= here + margin) close.push_back({c, e, k, -1, 0});
            });
        if (take_first_lower(close, sc, cost, out)) continue;
        close.clear();
        for (int e = 0; e < 8; ++e)
            for (int f = e + 1; f < 8; ++f) {
                if (!go_on()) return out;
                sc.pairs(e, f, [&](int k, int l, double c, double margin) {
                    ++out.evaluations;
                    if (c <= here + margin) close.push_back({c, e, k, f, l});
                });
            }
        if (take_first_lower(close, sc, cost, out)) continue;
        out.local_optimum = true;
        return out;
    }
}

}  // namespace

sweep_result sweep_lattice(const residual_model& model, optimize_kind kind, setting8 start,
                           double start_cost, const exact_cost& cost, bool pairs, double idle_cost,
                           const keep_going& go_on)
{
    neighbour_screen sc(model, kind);
    return sweep_on(sc, start, start_cost, cost, pairs, idle_cost, go_on);
}

std::vector<std::array<double, 2>> screen_pairs(const residual_model& model, optimize_kind kind,
                                                const setting8& s, int e, int f)
{
    neighbour_screen sc(model, kind);
    sc.set(s);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::array<double, 2>> out(static_cast<std::size_t>(sc.count() * sc.count()), {nan, nan});
    sc.pairs(e, f, [&](int k, int l, double c, double margin) {
        out[static_cast<std::size_t>(k * sc.count() + l)] = {c, margin};
    });
    return out;
}

std::vector<std::array<double, 2>> screen_singles(const residual_model& model, optimize_kind kind,
                                                  const setting8& s, int e)
{
    neighbour_screen sc(model, kind);
    sc.set(s);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::array<double, 2>> out(static_cast<std::size_t>(sc.count()), {nan, nan});
    sc.singles(e, [&](int k, double c, double margin) { out[static_cast<std::size_t>(k)] = {c, margin}; });
    return out;
}

sweep_result kick_lattice(const residual_model& model, optimize_kind kind, const sweep_result& best,
                          const exact_cost& cost, double idle_cost, double stop_cost,
                          std::uint64_t seed, int patience, const keep_going& go_on)
{
    const lattice lat = lattice_of(model, kind);
    kick_generator gen{seed};
    neighbour_screen sc(model, kind);  // one for every kick's sweep
    sweep_result out = best;
    for (int idle_kicks = 0, kick = 0; idle_kicks < patience && !(out.cost <= stop_cost); ++kick) {
        if (!go_on()) break;
        // Two, three or four channels, each to another of its values.
        const int k = 2 + kick % 3;
        std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
        setting8 s = out.setting;
        for (int j = 0; j < k; ++j) {
            std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(j + gen.below(8 - j))]);
            const std::size_t e = static_cast<std::size_t>(order[static_cast<std::size_t>(j)]);
            const int now = static_cast<int>(std::lround(s[e] - lat.first));
            s[e] = lat.first + (now + 1 + gen.below(lat.count - 1)) % lat.count;
        }
        const double kicked = cost(s);
        const sweep_result swept = sweep_on(sc, s, kicked, cost, true, idle_cost, go_on);
        out.evaluations += swept.evaluations + 1;
        if (swept.cost < out.cost) {
            out.setting = swept.setting;
            out.cost = swept.cost;
            out.local_optimum = swept.local_optimum;
            idle_kicks = 0;
        } else {
            ++idle_kicks;
        }
    }
    return out;
}

}  // namespace drivefit::optimize
