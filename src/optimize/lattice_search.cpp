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
                         double stop_cost, double cut_above, std::int64_t node_budget, const keep_going& go_on)
        : m_(m), cost_(cost), stop_cost_(stop_cost), cut_above_(cut_above), budget_(node_budget), go_on_(go_on),
          levels_(kind == optimize_kind::levels),
          count_(levels_ ? 2 * static_cast<int>(settings.amplitude_limit) + 1 : settings.phase_steps),
          first_(levels_ ? -settings.amplitude_limit : 0.0), R_(m.residual_count()), n_(m.dimension()),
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
        stopped_ = !finite || out_.cost <= stop_cost_ || std::isnan(out_.cost);
        if (!stopped_) visit(0);
        out_.proven = !stopped_;
        return out_;
    }

private:
    // Each channel's values to try, the best setting's first and then
    // outward. Over the whole lattice the first channel takes only half of
    // them, since u and -u give every form the same value (levels -v and v,
    // phases v and v + half a turn).
    // A channel that enters no form keeps its value.
    void choose_values(const setting8& centre, int radius)
    {
        const bool whole = 2 * radius + 1 >= count_;
        for (int a = 0; a < 8; ++a) {
            std::vector<int>& values = values_[a];
            values.clear();
            const int start = static_cast<int>(std::lround(centre[static_cast<std::size_t>(order_[a])] - first_));
            const int reach = weight_[order_[a]] > 0.0 ? std::min(radius, count_) : 0;
            for (int j = 0; j <= 2 * reach; ++j) {
                const int step = (j & 1) ? (j + 1) / 2 : -(j / 2);
                int k = start + step;
                if (!levels_) k = ((k % count_) + count_) % count_;
                if (k < 0 || k >= count_) continue;
                if (std::find(values.begin(), values.end(), k) != values.end()) continue;
                if (whole && a == 0 && (levels_ ? first_ + k < 0.0 : k >= count_ / 2)) continue;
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
        const double umax = levels_ ? settings.amplitude_limit : std::abs(m_.amplitude());
        margin_.resize(static_cast<std::size_t>(R_));
        for (int i = 0; i < R_; ++i) {
            double total = std::abs(m_.target(i));
            for (int r = 0; r < n_; ++r)
                for (int c = 0; c < n_; ++c) total += std::abs(form_entry(i, r, c)) * umax * umax;
            margin_[static_cast<std::size_t>(i)] = 8.0 * (n_ * n_ + 64) * eps * total;
        }
    }

    // Residuals whose forms are all zero are constants: their part of every
    // bound is taken once, and the loops run over the others.
    void tabulate_residuals_in_use()
    {
        for (int i = 0; i < R_; ++i) {
            const double* S = m_.form(i);
            if (std::any_of(S, S + n_ * n_, [](double v) { return v != 0.0; })) {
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
                const range r = whole_[b] ? range_over_all(from, product) : range_over(values_[b], from, product);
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

    void leaf()
    {
        setting8 s{};
        for (int a = 0; a < 8; ++a) s[static_cast<std::size_t>(order_[a])] = first_ + path_[a];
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
        double* bounds = &bounds_[static_cast<std::size_t>(d * count_)];
        int* values = &order_tried_[static_cast<std::size_t>(d * count_)];
        // The values whose branches are not cut, lowest bound first (of
        // equal bounds in the order tried): a few, so sorted by insertion.
        int n = 0;
        for (int k : values_[d]) {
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
    int count_;
    double first_;
    int R_, n_, per_;
    std::array<int, 8> order_{};     // channels by depth
    std::array<double, 8> weight_{}; // how much each channel moves the forms
    std::array<int, 8> path_{};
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
    std::int64_t nodes_ = 0;
    bool stopped_ = false;
};

}  // namespace

exact_search_result search_lattice_exactly(const residual_model& model, optimize_kind kind,
                                           const sweep_result& best, const exact_cost& cost,
                                           int radius, double stop_cost, double cut_above,
                                           std::int64_t node_budget, const keep_going& go_on)
{
    exact_lattice_search search(model, kind, cost, stop_cost, cut_above, node_budget, go_on);
    return search.run(best, radius);
}

}  // namespace drivefit::optimize
