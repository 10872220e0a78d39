#include "optimize/lattice_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "core/portable_math.hpp"

namespace drivefit::optimize {

namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();

class exact_lattice_search {
public:
    exact_lattice_search(const residual_model& m, optimize_kind kind, const exact_cost& cost,
                         double stop_cost, double cut_above, std::int64_t node_budget, const keep_going& go_on,
                         bool modulo_shift)
        : m_(m), cost_(cost), stop_cost_(stop_cost), cut_above_(cut_above), budget_(node_budget), go_on_(go_on),
          levels_(kind == optimize_kind::levels),
          shifted_(modulo_shift && levels_ && blind_to_shift(m, cut_above)),
          limit_(shifted_ ? 2.0 * settings.amplitude_limit : settings.amplitude_limit),
          count_(levels_ ? 2 * static_cast<int>(limit_) + 1 : settings.phase_steps),
          first_(levels_ ? -limit_ : 0.0), R_(m.residual_count()), n_(m.dimension()),
          per_(m.phases() ? 2 : 1)
    {
        tabulate_drives();
        tabulate_own_terms();
        order_channels();
        tabulate_margins();
        tabulate_residuals_in_use();
        used_ = static_cast<int>(in_use_.size());
        q_.assign(static_cast<std::size_t>(9 * used_), 0.0);
        changes_.assign(static_cast<std::size_t>(9 * used_ * 8 * count_), 0.0);
        bounds_.resize(static_cast<std::size_t>(8 * count_));
        order_tried_.resize(static_cast<std::size_t>(8 * count_));
    }

    // Over the settings within `radius` steps of best in every channel (the
    // whole lattice once the radius spans it).
    exact_search_result run(const sweep_result& best, int radius)
    {
        out_ = {best.setting, best.cost, 0, false};
        nodes_ = 0;
        choose_values(best.setting, radius);
        tabulate_products();
        tabulate_free_products();
        // With nothing fixed, a channel's value changes each residual by its
        // own terms alone.
        for (int j = 0; j < used_; ++j) {
            q(0, j) = -m_.target(in_use_[static_cast<std::size_t>(j)]);
            for (int a = 0; a < 8; ++a)
                for (int k : values_[a])
                    change(0, j, a)[k] = own_[static_cast<std::size_t>((in_use_[static_cast<std::size_t>(j)] * 8 + order_[a]) * count_ + k)];
        }
        // Forms or targets that are not finite have no enclosures.
        const bool finite = std::all_of(margin_.begin(), margin_.end(), [](double v) { return std::isfinite(v); });
        solving_ = finite && prepare_last_four();
        // Two level residuals in use: the last two channels taken
        // together, the last one's values near a root.
        pairing_ = finite && levels_ && !solving_ && !shifted_ && used_ == 2 && whole_[paired_from] && whole_[paired_from + 1];
        // Forms blind to a common shift of the levels (the example's
        // physics) meet their targets at every shift of a setting that
        // stays on the lattice: the first channel's middle values are
        // those most shifts reach, so they come first.
        if (solving_)
            std::stable_sort(values_[0].begin(), values_[0].end(),
                             [&](int a, int b) { return std::abs(first_ + a) < std::abs(first_ + b); });
        low_[0] = std::numeric_limits<double>::infinity();
        high_[0] = -low_[0];
        stopped_ = !finite || out_.cost <= stop_cost_ || std::isnan(out_.cost);
        if (!stopped_) visit(0);
        out_.proven = !stopped_;
        return out_;
    }

private:
    // What a common shift of every level by up to twice the limit changes
    // in residual i at most, for forms blind to it to within rounding (the
    // example's physics: each form's rows sum to about 0).
    static double shift_error(const residual_model& m, int i)
    {
        const int n = m.dimension();
        double row_sum = 0.0;
        for (int r = 0; r < n; ++r) {
            double sum = 0.0;
            for (int c = 0; c < n; ++c) sum += m.form(i)[r + n * c];
            row_sum = std::max(row_sum, std::abs(sum));
        }
        const double shift = 2.0 * settings.amplitude_limit, value = 2.0 * settings.amplitude_limit;
        return 2.0 * (2.0 * shift * n * value + shift * shift * n) * row_sum;
    }
    // Whether every form in use is blind to a common shift of the levels,
    // to within a thousandth of what the cut leaves each residual: then the
    // settings that differ by a shift meet the cut together, and one of
    // each class (the first channel at 0, every value within twice the
    // limit and the whole within the lattice's span) stands for them all.
    static bool blind_to_shift(const residual_model& m, double cut_above)
    {
        if (m.phases() || !(cut_above > 0.0) || !std::isfinite(cut_above)) return false;
        const double reach = std::sqrt(cut_above) / cost_scale;
        for (int i = 0; i < m.residual_count(); ++i)
            if (!(shift_error(m, i) <= 1e-3 * reach)) return false;
        return true;
    }

    // Each channel's values to try, the best setting's first and then
    // outward. Over the whole lattice the first channel takes only half of
    // them, since u and -u give every form the same value (levels -v and v,
    // phases v and v + half a turn); modulo a shift the first channel is 0
    // and the second takes half.
    // A channel that enters no form keeps its value.
    void choose_values(const setting8& centre, int radius)
    {
        const bool whole = 2 * radius + 1 >= count_;
        for (int a = 0; a < 8; ++a) {
            std::vector<int>& values = values_[a];
            values.clear();
            // Modulo a shift, the centre moved so that its first channel is 0.
            const double moved = shifted_ ? centre[static_cast<std::size_t>(order_[0])] : 0.0;
            const int start = static_cast<int>(std::lround(centre[static_cast<std::size_t>(order_[a])] - moved - first_));
            const int reach = weight_[order_[a]] > 0.0 ? std::min(radius, count_) : 0;
            for (int j = 0; j <= 2 * reach; ++j) {
                const int step = (j & 1) ? (j + 1) / 2 : -(j / 2);
                int k = start + step;
                if (!levels_) k = ((k % count_) + count_) % count_;
                if (k < 0 || k >= count_) continue;
                if (std::find(values.begin(), values.end(), k) != values.end()) continue;
                if (shifted_ && a == 0 && first_ + k != 0.0) continue;
                if (whole && a == (shifted_ ? 1 : 0) && (levels_ ? first_ + k < 0.0 : k >= count_ / 2)) continue;
                values.push_back(k);
            }
            whole_[static_cast<std::size_t>(a)] = static_cast<int>(values.size()) == count_;
        }
    }

    double drive_entry(int e, int k, int h) const
    {
        return w_[static_cast<std::size_t>((e * count_ + k) * 2 + h)];
    }
    double form_entry(int i, int r, int c) const { return m_.form(i)[r + n_ * c]; }
    // The drive entry h of channel e.
    int entry(int e, int h) const { return e + 8 * h; }

    void tabulate_drives()
    {
        w_.assign(static_cast<std::size_t>(8 * count_ * 2), 0.0);
        for (int e = 0; e < 8; ++e)
            for (int k = 0; k < count_; ++k) {
                double* w = &w_[static_cast<std::size_t>((e * count_ + k) * 2)];
                const double value = first_ + k;
                if (m_.phases()) {
                    const portable::sin_cos turn = portable::sincos(value * settings.radians_per_step);
                    w[0] = m_.amplitude() * turn.cos;
                    w[1] = m_.amplitude() * turn.sin;
                } else {
                    w[0] = value;
                }
            }
    }

    // w' S_ee w for every residual, channel and value.
    void tabulate_own_terms()
    {
        own_.assign(static_cast<std::size_t>(R_ * 8 * count_), 0.0);
        for (int i = 0; i < R_; ++i)
            for (int e = 0; e < 8; ++e)
                for (int k = 0; k < count_; ++k) {
                    double s = 0.0;
                    for (int g = 0; g < per_; ++g)
                        for (int h = 0; h < per_; ++h)
                            s += drive_entry(e, k, g) * form_entry(i, entry(e, g), entry(e, h)) * drive_entry(e, k, h);
                    own_[static_cast<std::size_t>((i * 8 + e) * count_ + k)] = s;
                }
    }

    // The channels that move the residuals most are fixed first.
    void order_channels()
    {
        for (int i = 0; i < R_; ++i)
            for (int e = 0; e < 8; ++e)
                for (int h = 0; h < per_; ++h)
                    for (int r = 0; r < n_; ++r) weight_[e] += std::abs(form_entry(i, r, entry(e, h)));
        std::iota(order_.begin(), order_.end(), 0);
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return weight_[a] > weight_[b]; });
    }

    // 2 w_e' S_ef w_f for every residual in use, pair of depths a < b and
    // pair of their values tried: what fixing the channel of depth a adds
    // to the terms of the channel of depth b.
    std::size_t product_at(int j, int a, int k, int b) const
    {
        return static_cast<std::size_t>((((j * 8 + a) * count_ + k) * 8 + b) * count_);
    }
    void tabulate_products()
    {
        // Only the entries of values tried are written and read: left
        // unset, the table costs nothing for the small searches.
        products_.reset(new double[static_cast<std::size_t>(used_ * 8 * count_ * 8 * count_)]);
        for (int j = 0; j < used_; ++j) {
            const int i = in_use_[static_cast<std::size_t>(j)];
            for (int a = 0; a < 8; ++a)
                for (int k : values_[a])
                    for (int b = a + 1; b < 8; ++b) {
                        const int e = order_[a], f = order_[b];
                        double* to = &products_[product_at(j, a, k, b)];
                        for (int l : values_[b]) {
                            double s = 0.0;
                            for (int g = 0; g < per_; ++g)
                                for (int h = 0; h < per_; ++h)
                                    s += drive_entry(e, k, g) * form_entry(i, entry(e, g), entry(f, h)) *
                                         drive_entry(f, l, h);
                            to[l] = 2.0 * s;
                        }
                    }
        }
    }

    // For each residual and depth, the range of the products between the
    // channels still free there: the sum, over their pairs, of the lowest
    // and highest product over both channels' values.
    void tabulate_free_products()
    {
        free_low_.assign(static_cast<std::size_t>(used_ * 9), 0.0);
        free_high_.assign(static_cast<std::size_t>(used_ * 9), 0.0);
        for (int j = 0; j < used_; ++j)
            for (int d = 7; d >= 0; --d) {
                double low = 0.0, high = 0.0;
                for (int a = d + 1; a < 8; ++a) {
                    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
                    for (int k : values_[d]) {
                        const double* row = &products_[product_at(j, d, k, a)];
                        for (int l : values_[a]) {
                            lo = std::min(lo, row[l]);
                            hi = std::max(hi, row[l]);
                        }
                    }
                    low += lo;
                    high += hi;
                }
                free_low_[static_cast<std::size_t>(j * 9 + d)] = free_low_[static_cast<std::size_t>(j * 9 + d + 1)] + low;
                free_high_[static_cast<std::size_t>(j * 9 + d)] = free_high_[static_cast<std::size_t>(j * 9 + d + 1)] + high;
            }
    }

    // Every quantity an enclosure adds up is a sum of at most a few hundred
    // products u_a S_ab u_b and the target, each at most |S_ab| |u|max^2, so
    // its rounding is within a few hundred ulps of their total.
    void tabulate_margins()
    {
        const double umax = levels_ ? limit_ : std::abs(m_.amplitude());
        margin_.resize(static_cast<std::size_t>(R_));
        for (int i = 0; i < R_; ++i) {
            double total = std::abs(m_.target(i));
            for (int r = 0; r < n_; ++r)
                for (int c = 0; c < n_; ++c) total += std::abs(form_entry(i, r, c)) * umax * umax;
            margin_[static_cast<std::size_t>(i)] = 8.0 * (n_ * n_ + 64) * eps * total + (shifted_ ? shift_error(m_, i) : 0.0);
        }
    }

    // Residuals whose forms are all zero are constants: their part of every
    // bound is taken once, and the loops run over the others.
    void tabulate_residuals_in_use()
    {
        for (int i = 0; i < R_; ++i) {
            if (m_.in_use(i)) {
                in_use_.push_back(i);
            } else {
                const double gap =
                    std::max(std::abs(m_.target(i)) - margin_[static_cast<std::size_t>(i)], 0.0) * cost_scale;
                constant_part_ += gap * gap;
            }
        }
    }

    // In the state of depth d, what each value of the channel of depth
    // a >= d adds to residual j: its own terms and its products with the
    // fixed channels.
    double* change(int d, int j, int a)
    {
        return &changes_[static_cast<std::size_t>(((d * used_ + j) * 8 + a) * count_)];
    }
    // u' S u of the fixed channels, less the target.
    double& q(int d, int j) { return q_[static_cast<std::size_t>(d * used_ + j)]; }

    // Fixes the channel of depth d to value k: the state of depth d + 1.
    void fix(int d, int k)
    {
        for (int j = 0; j < used_; ++j) {
            q(d + 1, j) = q(d, j) + change(d, j, d)[k];
            for (int b = d + 1; b < 8; ++b) {
                const double* from = change(d, j, b);
                const double* product = &products_[product_at(j, d, k, b)];
                double* to = change(d + 1, j, b);
                if (whole_[b])
                    for (int l = 0; l < count_; ++l) to[l] = from[l] + product[l];
                else
                    for (int l : values_[b]) to[l] = from[l] + product[l];
            }
        }
    }

    // The lowest and highest from[l] + product[l] over the values l: exact
    // whatever the order, as the sums are finite.
    struct range {
        double low, high;
    };
    static range range_over(const std::vector<int>& values, const double* from, const double* product)
    {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int l : values) {
            const double c = from[l] + product[l];
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        return {lo, hi};
    }
    // Over every value, in four interleaved runs (no run waits on another).
    range range_over_all(const double* from, const double* product) const
    {
        double lo[4], hi[4];
        for (int r = 0; r < 4; ++r) lo[r] = std::numeric_limits<double>::infinity(), hi[r] = -lo[r];
        int l = 0;
        for (; l + 4 <= count_; l += 4)
            for (int r = 0; r < 4; ++r) {
                const double c = from[l + r] + product[l + r];
                lo[r] = std::min(lo[r], c);
                hi[r] = std::max(hi[r], c);
            }
        for (; l < count_; ++l) {
            const double c = from[l] + product[l];
            lo[0] = std::min(lo[0], c);
            hi[0] = std::max(hi[0], c);
        }
        return {std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3])),
                std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]))};
    }

    // The same over every level, where from[l] + product[l] is a quadratic
    // in the level with the given square's coefficient: its extremes lie at
    // the ends and the levels either side of its vertex (the vertex found
    // from the ends' difference, so two levels more either side for its
    // rounding).
    range range_of_levels(const double* from, const double* product, double square) const
    {
        const int n = count_;
        const double ends = from[n - 1] + product[n - 1], start = from[0] + product[0];
        double lo = std::min(start, ends), hi = std::max(start, ends);
        const double slope = (ends - start) / (2.0 * limit_);
        const double vertex = -slope / (2.0 * square) - first_;
        if (vertex > -3.0 && vertex < n + 2.0) {
            const int near = static_cast<int>(vertex + 3.0) - 3;
            for (int l = std::max(near - 2, 0); l <= std::min(near + 3, n - 1); ++l) {
                const double c = from[l] + product[l];
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
        }
        return {lo, hi};
    }

    // A lower bound on the cost of every setting that agrees with the state
    // of depth d on its fixed channels and gives the channel of depth d
    // value k; once it exceeds cut_above, a part of it (the branch is cut
    // either way).
    double bound(int d, int k)
    {
        constexpr double rounding = 1.0 - 64.0 * eps;
        double sum = constant_part_;
        for (int j = 0; j < used_; ++j) {
            if (sum * rounding > cut_above_) break;
            const double fixed = q(d, j) + change(d, j, d)[k];
            double low = fixed + free_low_[static_cast<std::size_t>(j * 9 + d + 1)];
            double high = fixed + free_high_[static_cast<std::size_t>(j * 9 + d + 1)];
            for (int b = d + 1; b < 8; ++b) {
                const double* from = change(d, j, b);
                const double* product = &products_[product_at(j, d, k, b)];
                const range r = !whole_[b]              ? range_over(values_[b], from, product)
                                : pairing_ && b >= paired_from ? range_of_levels(from, product, form_at(j, b, b))
                                                               : range_over_all(from, product);
                low += r.low;
                high += r.high;
            }
            const int i = in_use_[static_cast<std::size_t>(j)];
            const double margin = margin_[static_cast<std::size_t>(i)];
            const double gap = std::max({low - margin, -high - margin, 0.0}) * cost_scale;
            sum += gap * gap;
        }
        return sum * rounding;
    }

    // The last four channels of "levels" at four to six residuals, solved
    // rather than branched. With the channels of depths 0 to 3 fixed, each
    // residual is a quadratic in the last four values p, u, w, z. Two
    // combinations of the first four residuals in use leave out terms:
    // lambda's the squares and product of w and z, so that it is linear in
    // them, A + B w + C z; mu's z^2, u z and w z, so that it is linear in z,
    // D0 + D1 w + F w^2 + G z. For each p and u, G times the first less C
    // times the second is free of z: a quadratic in w, whose lattice values
    // near its roots are the only ones a setting within the cut can take;
    // either combination then gives z. Each candidate is costed exactly
    // (the residuals beyond the four with it).
    static constexpr int solved_from = 4;
    static constexpr int P = 4, U = 5, W = 6, Z = 7;

    double form_at(int j, int a, int b) const
    {
        return form_entry(in_use_[static_cast<std::size_t>(j)], order_[a], order_[b]);
    }

    // The combination of the first four residuals in use that cancels the
    // forms' entries (a, b) of its three rows: their generalised cross
    // product, scaled to a largest weight of 1; false where the rows leave
    // more than one.
    bool cancelling(const std::array<std::array<int, 2>, 3>& entries, std::array<double, 4>& weights) const
    {
        double rows[3][4];
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 4; ++j) rows[r][j] = form_at(j, entries[static_cast<std::size_t>(r)][0], entries[static_cast<std::size_t>(r)][1]);
        double largest = 0.0;
        for (int j = 0; j < 4; ++j) {
            int c[3], n = 0;
            for (int k = 0; k < 4; ++k)
                if (k != j) c[n++] = k;
            const double det = rows[0][c[0]] * (rows[1][c[1]] * rows[2][c[2]] - rows[1][c[2]] * rows[2][c[1]]) -
                               rows[0][c[1]] * (rows[1][c[0]] * rows[2][c[2]] - rows[1][c[2]] * rows[2][c[0]]) +
                               rows[0][c[2]] * (rows[1][c[0]] * rows[2][c[1]] - rows[1][c[1]] * rows[2][c[0]]);
            weights[static_cast<std::size_t>(j)] = (j % 2 == 0) ? det : -det;
            largest = std::max(largest, std::abs(det));
        }
        if (!(largest > 0.0) || !std::isfinite(largest)) return false;
        for (double& x : weights) x /= largest;
        return true;
    }

    // A combination's forms over the last four channels, and how far its
    // rows may stray from zero at a setting within the cut: the residuals'
    // share of the cut, their rounding, and the terms it cancels only to
    // rounding.
    struct combination {
        std::array<double, 4> weight{};
        double form[8][8] = {};  // [depth][depth], the last four only
        double tolerance = 0.0;
    };
    bool combine(const std::array<std::array<int, 2>, 3>& cancelled, combination& c) const
    {
        if (!cancelling(cancelled, c.weight)) return false;
        for (int a = P; a < 8; ++a)
            for (int b = P; b < 8; ++b) {
                double s = 0.0;
                for (int j = 0; j < 4; ++j) s += c.weight[static_cast<std::size_t>(j)] * form_at(j, a, b);
                c.form[a][b] = s;
            }
        const double reach = std::sqrt(cut_above_) / cost_scale;
        const double umax = limit_;
        double left = 0.0;
        for (const auto& e : cancelled) left += 2.0 * std::abs(c.form[e[0]][e[1]]) * umax * umax;
        c.tolerance = 2.0 * left;
        for (int j = 0; j < 4; ++j)
            c.tolerance += std::abs(c.weight[static_cast<std::size_t>(j)]) *
                           (reach + 4.0 * margin_[static_cast<std::size_t>(in_use_[static_cast<std::size_t>(j)])]);
        return std::isfinite(c.tolerance);
    }

    // Where the last four channels are solved: "levels", four to six
    // residuals in use, every value of those channels searched, and a cut
    // narrow enough (within solve_cut of the cost of no drive) that few
    // values fit.
    bool prepare_last_four()
    {
        if (!solves_last_channels(levels_ ? optimize_kind::levels : optimize_kind::phases, used_) || !std::isfinite(cut_above_))
            return false;
        for (int a = P; a < 8; ++a)
            if (!whole_[static_cast<std::size_t>(a)]) return false;
        double idle = 0.0;
        for (int i = 0; i < R_; ++i) idle += (cost_scale * m_.target(i)) * (cost_scale * m_.target(i));
        if (!(cut_above_ <= settings.solve_cut * idle)) return false;
        return combine({{{W, W}, {W, Z}, {Z, Z}}}, line_) && combine({{{Z, Z}, {U, Z}, {W, Z}}}, row_);
    }

    // The integers v of [first_, last] where |(q2 v + q1) v + q0| <= within
    // may hold, in increasing order: near the roots where they are well
    // apart, else every value.
    template <class Visit>
    void near_roots(double q2, double q1, double q0, double within, const Visit& visit_value)
    {
        const double last = first_ + count_ - 1;
        const double umax = std::max(std::abs(first_), std::abs(last));
        const auto every = [&] {
            const double slack = 8.0 * eps * (std::abs(q2) * umax * umax + std::abs(q1) * umax + std::abs(q0));
            for (double v = first_; v <= last && !stopped_; v += 1.0)
                if (std::abs((q2 * v + q1) * v + q0) <= within + slack) visit_value(v);
        };
        // The integers within [from, to], from at least `after`.
        const auto span = [&](double from, double to, double after) {
            for (double v = std::max({first_, std::ceil(from), after}); v <= std::min(last, std::floor(to)) && !stopped_; v += 1.0)
                visit_value(v);
        };
        const double disc = q1 * q1 - 4.0 * q2 * q0;
        const double disc_error = 8.0 * eps * (q1 * q1 + 4.0 * std::abs(q2 * q0));
        if (q2 == 0.0) {
            if (q1 == 0.0) {
                if (std::abs(q0) <= within) every();
                return;
            }
            const double half = (within + 8.0 * eps * (std::abs(q1) * umax + std::abs(q0))) / std::abs(q1) + 1e-9 * umax;
            if (!(half < 0.5)) return every();
            const double root = -q0 / q1;
            return span(root - half, root + half, first_);
        }
        if (disc < -disc_error) {
            // No real root: |q| is at least its value at the vertex.
            if ((-disc - disc_error) / (4.0 * std::abs(q2)) > within * (1.0 + 1e-9)) return;
            return every();
        }
        if (!(disc > disc_error)) return every();
        // The nearer root of a value where |q| <= within lies within
        // 2 within / sqrt(disc) of it: the other root is at least half the
        // roots' distance away.
        const double root = std::sqrt(disc), low_root = std::sqrt(disc - disc_error);
        const double half = 2.0 * within / low_root + (root - low_root) / std::abs(q2) + 1e-9 * umax;
        if (!(half < 0.5)) return every();
        const double t = -0.5 * (q1 + std::copysign(root, q1));
        double r1 = t / q2, r2 = q0 / t;
        if (r2 < r1) std::swap(r1, r2);
        span(r1 - half, r1 + half, first_);
        span(r2 - half, r2 + half, std::floor(r1 + half) + 1.0);
    }

    // x rounded to the nearest whole number (ties to even) for |x| below
    // 2^51, without a call or a branch; NaN and infinities stay so.
    static double rounded(double x)
    {
        constexpr double shift = 6755399441055744.0;  // 1.5 * 2^52
        const double y = x + shift;
        return y - shift;
    }

    // The lattice value nearest to x, or NaN beyond half a step from the
    // lattice (the rounding by truncation, cheaper than a call).
    double nearest_value(double x) const
    {
        const double from_first = x - first_ + 0.5;
        if (!(from_first >= 0.0 && from_first < count_)) return std::numeric_limits<double>::quiet_NaN();
        return first_ + static_cast<double>(static_cast<int>(from_first));
    }

    void solve_last_four()
    {
        double v[4];
        for (int a = 0; a < solved_from; ++a) v[a] = first_ + path_[a];
        // Each residual's fixed part less its target, and its linear terms
        // in the last four channels.
        double lq = 0.0, mq = 0.0, ll[8] = {}, ml[8] = {};
        for (int j = 0; j < 4; ++j) {
            const double wl = line_.weight[static_cast<std::size_t>(j)], wm = row_.weight[static_cast<std::size_t>(j)];
            lq += wl * q(solved_from, j);
            mq += wm * q(solved_from, j);
            for (int f = P; f < 8; ++f) {
                double l = 0.0;
                for (int a = 0; a < solved_from; ++a) l += 2.0 * form_at(j, a, f) * v[a];
                ll[f] += wl * l;
                ml[f] += wm * l;
            }
        }
        const auto& L = line_.form;
        const auto& M = row_.form;
        const double last = first_ + count_ - 1;
        const double F = M[W][W];
        // Modulo a shift, only the values that keep the span.
        const auto values_within = [&](double low, double high, int& from, int& to) {
            from = 0;
            to = count_;
            if (!shifted_) return;
            const double span = 2.0 * settings.amplitude_limit;
            from = std::max(0, static_cast<int>(high - span - first_));
            to = std::min(count_, static_cast<int>(low + span - first_) + 1);
        };
        int p_from, p_to;
        values_within(low_[P], high_[P], p_from, p_to);
        for (int kp = p_from; kp < p_to && !stopped_; ++kp) {
            const double p = first_ + kp;
            const double low_p = std::min(low_[P], p), high_p = std::max(high_[P], p);
            int u_from, u_to;
            values_within(low_p, high_p, u_from, u_to);
            const double A0 = lq + ll[P] * p + L[P][P] * p * p, A1 = ll[U] + 2.0 * L[P][U] * p, A2 = L[U][U];
            const double B0 = ll[W] + 2.0 * L[P][W] * p, B1 = 2.0 * L[U][W];
            const double C0 = ll[Z] + 2.0 * L[P][Z] * p, C1 = 2.0 * L[U][Z];
            const double E0 = mq + ml[P] * p + M[P][P] * p * p, E1 = ml[U] + 2.0 * M[P][U] * p, E2 = M[U][U];
            const double H0 = ml[W] + 2.0 * M[P][W] * p, H1 = 2.0 * M[U][W];
            const double G = ml[Z] + 2.0 * M[P][Z] * p;
            // What the quadratic in w may be off by at a setting within the
            // cut, for every u at once: its terms' bounds over the values.
            const double umax = limit_;
            const double Amax = std::abs(A0) + (std::abs(A1) + std::abs(A2) * umax) * umax;
            const double Bmax = std::abs(B0) + std::abs(B1) * umax, Cmax = std::abs(C0) + std::abs(C1) * umax;
            const double Dmax = std::abs(E0) + (std::abs(E1) + std::abs(E2) * umax) * umax;
            const double D1max = std::abs(H0) + std::abs(H1) * umax;
            const double slack = 64.0 * eps *
                                 (std::abs(G) * (Amax + umax * (Bmax + Cmax)) +
                                  Cmax * (Dmax + umax * (D1max + std::abs(G)) + umax * umax * std::abs(F)));
            const double within = std::abs(G) * line_.tolerance + Cmax * row_.tolerance + slack;
            // A first pass over every u, without branches (the signs of
            // the discriminants follow no pattern a branch could learn):
            // whether u may hold a candidate at all.
            std::array<bool, 64> maybe{};
            for (int ku = u_from; ku < u_to; ++ku) {
                const double u = first_ + ku;
                const double A = A0 + (A1 + A2 * u) * u, B = B0 + B1 * u, C = C0 + C1 * u;
                const double D0 = E0 + (E1 + E2 * u) * u, D1 = H0 + H1 * u;
                const double q2 = -(C * F), q1 = G * B - C * D1, q0 = G * A - C * D0;
                const double disc = q1 * q1 - 4.0 * q2 * q0;
                const double disc_error = 8.0 * eps * (q1 * q1 + 4.0 * std::abs(q2 * q0));
                const double root = std::sqrt(std::max(disc, 0.0)), size = std::abs(q2);
                // Each window's half width times root |q2|: sqrt(disc) is
                // at least root / sqrt(2) and off by at most disc_error / root.
                const double reach = (2.83 * within + 1e-9 * umax * root) * size + 0.5 * disc_error;
                const double t = -0.5 * (q1 + std::copysign(root, q1));
                const double inverse = 1.0 / (q2 * t);
                const double r1 = t * t * inverse, r2 = q0 * q2 * inverse;
                const double k1 = rounded(r1), k2 = rounded(r2);
                const bool clear = (q2 != 0.0) & (disc > 2.0 * disc_error) & (reach < 0.5 * root * size);
                const bool hit = ((std::abs(r1 - k1) * root * size <= reach) & (k1 >= first_ - 0.5) & (k1 <= last + 0.5)) |
                                 ((std::abs(r2 - k2) * root * size <= reach) & (k2 >= first_ - 0.5) & (k2 <= last + 0.5));
                const bool none = (disc < -disc_error) & (-disc - disc_error > 4.0 * size * within * (1.0 + 1e-9));
                maybe[static_cast<std::size_t>(ku)] = clear ? hit : !none;
            }
            for (int ku = u_from; ku < u_to && !stopped_; ++ku) {
                if (!maybe[static_cast<std::size_t>(ku)]) continue;
                const double u = first_ + ku;
                const double A = A0 + (A1 + A2 * u) * u, B = B0 + B1 * u, C = C0 + C1 * u;
                const double D0 = E0 + (E1 + E2 * u) * u, D1 = H0 + H1 * u;
                const double q2 = -(C * F), q1 = G * B - C * D1, q0 = G * A - C * D0;
                const auto candidate = [&](double w) {
                    double lo = first_, hi = last;
                    if (shifted_) {
                        const double low = std::min({low_p, u, w}), high = std::max({high_p, u, w});
                        if (high - low > 2.0 * settings.amplitude_limit) return;
                        lo = std::max(lo, high - 2.0 * settings.amplitude_limit);
                        hi = std::min(hi, low + 2.0 * settings.amplitude_limit);
                    }
                    const auto narrow = [&](double fixed, double slope, double tolerance) {
                        const double reach = tolerance + 16.0 * eps * (std::abs(fixed) + umax * std::abs(slope));
                        if (slope == 0.0) {
                            if (std::abs(fixed) > reach) hi = lo - 1.0;
                            return;
                        }
                        double from = (-fixed - reach) / slope, to = (-fixed + reach) / slope;
                        if (to < from) std::swap(from, to);
                        lo = std::max(lo, std::ceil(from - 1e-9 * umax));
                        hi = std::min(hi, std::floor(to + 1e-9 * umax));
                    };
                    narrow(A + B * w, C, line_.tolerance);
                    narrow(D0 + (D1 + F * w) * w, G, row_.tolerance);
                    for (double z = lo; z <= hi && !stopped_; z += 1.0) {
                        path_[P] = kp;
                        path_[U] = ku;
                        path_[W] = static_cast<int>(w - first_);
                        path_[Z] = static_cast<int>(z - first_);
                        leaf();
                    }
                };
                // Mostly two real roots well apart, each a window far
                // narrower than a step: at most the nearest value of each.
                const double disc = q1 * q1 - 4.0 * q2 * q0;
                const double disc_error = 8.0 * eps * (q1 * q1 + 4.0 * std::abs(q2 * q0));
                if (q2 != 0.0 && disc > 2.0 * disc_error) {
                    const double root = std::sqrt(disc);
                    // sqrt(disc) is at least root / sqrt(2) and off by at
                    // most disc_error / root: each window's half width
                    // times root.
                    const double reach = 2.83 * within + disc_error / (2.0 * std::abs(q2)) + 1e-9 * umax * root;
                    if (reach < 0.5 * root) {
                        // The roots t / q2 and q0 / t with one division.
                        const double t = -0.5 * (q1 + std::copysign(root, q1));
                        const double inverse = 1.0 / (q2 * t);
                        const double r1 = t * t * inverse, r2 = q0 * q2 * inverse;
                        const double k1 = nearest_value(r1), k2 = nearest_value(r2);
                        const bool one = k1 == k1 && std::abs(r1 - k1) * root <= reach;
                        const bool two = k2 == k2 && k2 != k1 && std::abs(r2 - k2) * root <= reach;
                        if (one && two && k2 < k1) {
                            candidate(k2);
                            if (!stopped_) candidate(k1);
                        } else {
                            if (one) candidate(k1);
                            if (two && !stopped_) candidate(k2);
                        }
                        continue;
                    }
                }
                near_roots(q2, q1, q0, within, candidate);
            }
        }
    }

    // The last two level channels at two residuals in use, with the first
    // six fixed: each residual is its tabulated part for the seventh
    // channel's value u plus the eighth's for w plus their product, so a
    // pair (u, w) is a few additions and its bound exact, as at the leaves.
    // Each residual is a quadratic in w, and the combination of the two
    // that cancels w^2 is linear in it: a setting within the best cost
    // keeps that combination within what the cost leaves each residual, so
    // only the values of w in a window about its root can be lower (every
    // value where the window is wide). The phases keep branching there:
    // their tight enclosures cut most values of u before any pair.
    static constexpr int paired_from = 6;
    void solve_last_two()
    {
        constexpr int U2 = paired_from, W2 = paired_from + 1;
        constexpr double rounding = 1.0 - 64.0 * eps;
        const int i0 = in_use_[0], i1 = in_use_[1];
        const double m0 = margin_[static_cast<std::size_t>(i0)], m1 = margin_[static_cast<std::size_t>(i1)];
        const double* own0 = change(U2, 0, U2);
        const double* own1 = change(U2, 1, U2);
        const double* last0 = change(U2, 0, W2);
        const double* last1 = change(U2, 1, W2);
        // The levels' coefficients in w: its square's, and its linear
        // term's part from the six fixed channels and from u.
        const int e = order_[W2], f = order_[U2];
        const double c0 = levels_ ? form_entry(i0, e, e) : 0.0, c1 = levels_ ? form_entry(i1, e, e) : 0.0;
        double b0 = 0.0, b1 = 0.0;
        if (levels_)
            for (int a = 0; a < paired_from; ++a) {
                const double v = first_ + path_[a];
                b0 += 2.0 * form_entry(i0, order_[a], e) * v;
                b1 += 2.0 * form_entry(i1, order_[a], e) * v;
            }
        const double cross0 = levels_ ? 2.0 * form_entry(i0, f, e) : 0.0, cross1 = levels_ ? 2.0 * form_entry(i1, f, e) : 0.0;
        const double umax = limit_;
        const double last = first_ + count_ - 1;
        // What the combination may be off by at a setting the cut leaves,
        // for every u at once: each residual's share of the cut (taken
        // afresh as the best cost falls), twice its rounding, and the
        // combination's own rounding over the terms' largest values.
        double size0 = 0.0, size1 = 0.0;
        for (int ku : values_[U2]) {
            size0 = std::max(size0, std::abs(q(U2, 0) + own0[ku]));
            size1 = std::max(size1, std::abs(q(U2, 1) + own1[ku]));
        }
        const double slope0 = std::abs(b0) + std::abs(cross0) * umax, slope1 = std::abs(b1) + std::abs(cross1) * umax;
        const double slack = 64.0 * eps *
                             (std::abs(c1) * (size0 + slope0 * umax + std::abs(c0) * umax * umax) +
                              std::abs(c0) * (size1 + slope1 * umax + std::abs(c1) * umax * umax));
        const auto within_cut = [&] {
            const double reach = std::sqrt(std::min(out_.cost, cut_above_)) / cost_scale;
            return std::abs(c1) * (reach + 2.0 * m0) + std::abs(c0) * (reach + 2.0 * m1) + slack;
        };
        double within = within_cut();
        for (int ku : values_[U2]) {
            if (stopped_) return;
            const double* product0 = &products_[product_at(0, U2, ku, W2)];
            const double* product1 = &products_[product_at(1, U2, ku, W2)];
            const double base0 = q(U2, 0) + own0[ku], base1 = q(U2, 1) + own1[ku];
            const auto try_value = [&](int kw) {
                const double r0 = base0 + last0[kw] + product0[kw], r1 = base1 + last1[kw] + product1[kw];
                const double g0 = std::max(std::abs(r0) - m0, 0.0) * cost_scale;
                const double g1 = std::max(std::abs(r1) - m1, 0.0) * cost_scale;
                const double b = (constant_part_ + g0 * g0 + g1 * g1) * rounding;
                if (b < out_.cost && !(b > cut_above_)) {
                    path_[U2] = ku;
                    path_[W2] = kw;
                    leaf();
                    within = within_cut();
                }
            };
            if (levels_) {
                const double u = first_ + ku;
                // base0 and base1 are the residuals at w = 0.
                const double alpha = c1 * base0 - c0 * base1;
                const double beta = c1 * (b0 + cross0 * u) - c0 * (b1 + cross1 * u);
                const double inverse = 1.0 / std::abs(beta);
                const double half = within * inverse + 1e-9 * umax;
                const double root = -alpha * std::copysign(inverse, beta);
                if (half < 0.5) {
                    // At most one value, the nearest to the root.
                    const double k = rounded(root);
                    if (std::abs(root - k) <= half && k >= first_ && k <= last) try_value(static_cast<int>(k - first_));
                    continue;
                }
                if (half < 0.5 * count_) {
                    const double low = std::max(first_, std::ceil(root - half)), high = std::min(last, std::floor(root + half));
                    for (double k = low; k <= high && !stopped_; k += 1.0) try_value(static_cast<int>(k - first_));
                    continue;
                }
            }
            for (int kw = 0; kw < count_ && !stopped_; ++kw) try_value(kw);
        }
    }

    // Modulo a shift: whether the values from low to high and v fit the
    // lattice's span (twice the limit).
    static bool within_span(double low, double high, double v)
    {
        return std::max(high, v) - std::min(low, v) <= 2.0 * settings.amplitude_limit;
    }

    void leaf()
    {
        setting8 s{};
        for (int a = 0; a < 8; ++a) s[static_cast<std::size_t>(order_[a])] = first_ + path_[a];
        if (shifted_) {
            // The member of the class on the lattice, its lowest level at the limit's foot.
            const double shift = -settings.amplitude_limit - *std::min_element(s.begin(), s.end());
            for (double& v : s) v += shift;
        }
        const double c = cost_(s);
        ++out_.evaluations;
        if (c < out_.cost) {
            out_.setting = s;
            out_.cost = c;
            if (c <= stop_cost_) stopped_ = true;
        }
    }

    void visit(int d)
    {
        if (d == 8) return leaf();
        if (++nodes_ > budget_ || (nodes_ % 256 == 1 && !go_on_())) {
            stopped_ = true;
            return;
        }
        if (solving_ && d == solved_from) return solve_last_four();
        if (pairing_ && d == paired_from) return solve_last_two();
        double* bounds = &bounds_[static_cast<std::size_t>(d * count_)];
        int* values = &order_tried_[static_cast<std::size_t>(d * count_)];
        // The values whose branches are not cut, lowest bound first (of
        // equal bounds in the order tried): a few, so sorted by insertion.
        int n = 0;
        for (int k : values_[d]) {
            if (shifted_ && !within_span(low_[d], high_[d], first_ + k)) continue;
            const double b = bound(d, k);
            ++out_.evaluations;
            if (!(b < out_.cost) || b > cut_above_) continue;
            bounds[k] = b;
            int j = n++;
            for (; j > 0 && b < bounds[values[j - 1]]; --j) values[j] = values[j - 1];
            values[j] = k;
        }
        for (int j = 0; j < n && !stopped_; ++j) {
            const int k = values[j];
            if (!(bounds[k] < out_.cost) || bounds[k] > cut_above_) break;
            fix(d, k);
            path_[d] = k;
            low_[d + 1] = std::min(low_[d], first_ + k);
            high_[d + 1] = std::max(high_[d], first_ + k);
            visit(d + 1);
        }
    }

    const residual_model& m_;
    const exact_cost& cost_;
    double stop_cost_;
    double cut_above_;
    std::int64_t budget_;
    const keep_going& go_on_;
    bool levels_;
    bool shifted_;                   // settings taken modulo a common shift of the levels
    double limit_;                   // the largest |value| searched
    int count_;
    double first_;
    int R_, n_, per_;
    std::array<int, 8> order_{};     // channels by depth
    std::array<double, 8> weight_{}; // how much each channel moves the forms
    std::array<int, 8> path_{};
    std::array<double, 9> low_{}, high_{};  // the lowest and highest value fixed above each depth
    std::vector<double> w_;          // [channel][value][entry]
    std::vector<double> own_;        // [residual][channel][value]
    std::vector<double> free_low_;   // [residual][depth]
    std::vector<double> free_high_;
    std::vector<double> margin_;     // [residual]
    std::vector<int> in_use_;        // the residuals whose forms are not all zero
    double constant_part_ = 0.0;     // the others' part of every bound
    int used_ = 0;                   // residuals in use
    std::unique_ptr<double[]> products_;  // [residual][depth][value][depth][value]
    std::vector<double> changes_;    // [depth][residual][depth][value]
    std::vector<double> q_;          // [depth][residual]
    std::vector<double> bounds_;     // [depth][value]
    std::array<std::vector<int>, 8> values_;  // each depth's channel's values to try
    std::array<bool, 8> whole_{};    // and whether they are all its values
    std::vector<int> order_tried_;   // [depth][value]
    exact_search_result out_{};
    bool solving_ = false;           // the last four channels solved, not branched
    bool pairing_ = false;           // the last two channels taken together
    combination line_, row_;         // lambda's and mu's
    std::int64_t nodes_ = 0;
    bool stopped_ = false;
};

}  // namespace

exact_search_result search_lattice_exactly(const residual_model& model, optimize_kind kind,
                                           const sweep_result& best, const exact_cost& cost,
                                           int radius, double stop_cost, double cut_above,
                                           std::int64_t node_budget, const keep_going& go_on,
                                           bool modulo_shift)
{
    exact_lattice_search search(model, kind, cost, stop_cost, cut_above, node_budget, go_on, modulo_shift);
    return search.run(best, radius);
}

}  // namespace drivefit::optimize
