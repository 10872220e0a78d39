#include "track/lattice_moves.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/force_model.hpp"

namespace drivefit::track {

namespace {

namespace opt = optimize;
constexpr int turn = opt::settings.phase_steps;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int slots = lattice_mover::slots;

// The change from a to b of one channel: around the circle for the phases.
double change(bool phases, double a, double b)
{
    const double d = std::abs(b - a);
    return phases ? std::min(d, turn - d) : d;
}

// y rounded to the nearest integer, ties to even (as nearbyint in the
// default rounding mode) for |y| < 2^51, without a call into the library:
// the rounding of adding 1.5 * 2^52, where the spacing of doubles is 1.
// NaN and larger |y| come back as they are.
double nearest_integer(double y)
{
    constexpr double magic = 6755399441055744.0;
    return std::abs(y) < 0x1p51 ? (y + magic) - magic : y;
}

// a lowers the screened cost `current` by more than its rounding.
bool lowers(double a, double current) { return a < current * (1.0 - settings.lattice_move_decrease); }

// H = L D L' (H symmetric 8 x 8, its upper triangle read; L unit lower
// triangular in H's lower triangle, 1 / D_jj on its diagonal: one division
// a column and no root); false where H is not positive definite.
bool factor(double* H)
{
    double W[64];  // W_ij = L_ij D_jj
    for (int j = 0; j < 8; ++j) {
        double d = H[j * 8 + j];
        for (int k = 0; k < j; ++k) d -= H[j * 8 + k] * W[j * 8 + k];
        if (!(d > 0.0)) return false;
        const double inverse = 1.0 / d;
        H[j * 8 + j] = inverse;
        for (int i = j + 1; i < 8; ++i) {
            double w = H[j * 8 + i];  // the upper triangle's (j, i)
            for (int k = 0; k < j; ++k) w -= H[i * 8 + k] * W[j * 8 + k];
            W[i * 8 + j] = w;
            H[i * 8 + j] = w * inverse;
        }
    }
    return true;
}

// x solving L D L' x = -g, as factor left them in H.
void solve_factored(const double* H, const double* g, double* x)
{
    double y[8];
    for (int i = 0; i < 8; ++i) {
        double v = -g[i];
        for (int k = 0; k < i; ++k) v -= H[i * 8 + k] * y[k];
        y[i] = v;
    }
    for (int i = 7; i >= 0; --i) {
        double v = y[i] * H[i * 8 + i];
        for (int k = i + 1; k < 8; ++k) v -= H[k * 8 + i] * x[k];
        x[i] = v;
    }
}

}  // namespace

lattice_mover::lattice_mover(const opt::residual_model& model)
    : model_(model), phases_(model.phases()), R_(model.residual_count()), n_(model.dimension()),
      per_(phases_ ? 3 : 1), blocks_(static_cast<std::size_t>(8 * per_ * R_)), r_(static_cast<std::size_t>(R_)),
      p_(static_cast<std::size_t>(n_ * R_)), delta_(static_cast<std::size_t>(8 * slots * R_)),
      jacobian_(static_cast<std::size_t>(8 * R_))
{
    kept_.r = r_, kept_.p = p_;  // sized once, not on a frame's first step
    for (int v = 0; phases_ && v < turn; ++v) {
        auto& d = value_drive_[static_cast<std::size_t>(v)];
        model_.channel_drive(v, d[0], d[1]);
    }
    for (int i = 0; i < R_; ++i)
        for (int e = 0; e < 8; ++e) {
            double* b = &blocks_[(static_cast<std::size_t>(i) * 8 + static_cast<std::size_t>(e)) * per_];
            b[0] = cost_scale * form_entry(i, e, e);
            if (!phases_) continue;
            b[1] = 2.0 * cost_scale * form_entry(i, e, e + 8);
            b[2] = cost_scale * form_entry(i, e + 8, e + 8);
        }
}

double lattice_mover::start_at(const setting8& s)
{
    jacobian_current_ = false;
    s_ = s;
    opt::vector8 x;
    for (int e = 0; e < 8; ++e) x[e] = s[static_cast<std::size_t>(e)];
    model_.cost_at(x, scratch_);
    std::copy(scratch_.drive, scratch_.drive + 16, u_.begin());
    std::copy(scratch_.residuals.data(), scratch_.residuals.data() + R_, r_.begin());
    std::copy(scratch_.products.data(), scratch_.products.data() + n_ * R_, p_.begin());
    double sum = 0.0;
    for (double r : r_) sum += r * r;
    return sum;
}

void lattice_mover::make_candidates(const move_bounds& bounds)
{
    for (int e = 0; e < 8; ++e) {
        candidates& c = cand_[static_cast<std::size_t>(e)];
        c = candidates{};
        const std::size_t ch = static_cast<std::size_t>(e);
        const double now = s_[ch];
        for (int d = -settings.lattice_move_reach; d <= settings.lattice_move_reach; ++d) {
            if (d == 0) continue;
            double v = now + d;
            if (phases_) {
                v -= turn * std::floor(v / turn);
            } else if (std::abs(v) > opt::settings.amplitude_limit) {
                continue;
            }
            if (!(change(phases_, bounds.from[ch], v) <= bounds.box)) continue;
            const std::size_t k = static_cast<std::size_t>(c.count++);
            c.value[k] = v;
            if (phases_) {
                const auto& drive = value_drive_[static_cast<std::size_t>(v)];
                c.w0[k] = drive[0] - u_[ch];
                c.w1[k] = drive[1] - u_[ch + 8];
            } else {
                c.w0[k] = v - now;
            }
            c.a0[k] = 2.0 * cost_scale * c.w0[k];
            c.a1[k] = 2.0 * cost_scale * c.w1[k];
            c.c00[k] = c.w0[k] * c.w0[k];
            c.c01[k] = c.w0[k] * c.w1[k];
            c.c11[k] = c.w1[k] * c.w1[k];
        }
    }
}

double lattice_mover::screen_singles(int& best_e, int& best_k)
{
    // Residual by residual, every channel's candidates side by side (the
    // slots past a channel's count change nothing and are not taken); each
    // candidate's sum in the order of the residuals.
    double sums[8][slots] = {};
    for (int i = 0; i < R_; ++i) {
        const double r = r_[static_cast<std::size_t>(i)];
        const double* v = &p_[static_cast<std::size_t>(i) * n_];
        const double* q = &blocks_[static_cast<std::size_t>(i) * 8 * per_];
        for (int e = 0; e < 8; ++e) {
            const candidates& c = cand_[static_cast<std::size_t>(e)];
            double* out = &delta_[static_cast<std::size_t>(e) * slots * R_ + i];
            if (phases_) {
                const double g0 = v[e], g1 = v[e + 8];
                const double q00 = q[3 * e], q01 = q[3 * e + 1], q11 = q[3 * e + 2];
                for (int k = 0; k < slots; ++k) {
                    const double d = (c.a0[k] * g0 + c.a1[k] * g1) + ((c.c00[k] * q00 + c.c01[k] * q01) + c.c11[k] * q11);
                    out[k * R_] = d;
                    const double t = r + d;
                    sums[e][k] += t * t;
                }
            } else {
                const double g = 2.0 * cost_scale * v[e], qe = q[e];
                for (int k = 0; k < slots; ++k) {
                    const double d = c.w0[k] * (g + c.w0[k] * qe);
                    out[k * R_] = d;
                    const double t = r + d;
                    sums[e][k] += t * t;
                }
            }
        }
    }
    double lowest = inf;
    for (int e = 0; e < 8; ++e)
        for (int k = 0; k < cand_[static_cast<std::size_t>(e)].count; ++k)
            if (sums[e][k] < lowest) lowest = sums[e][k], best_e = e, best_k = k;
    return lowest;
}

double lattice_mover::screen_pairs(int& best_e, int& best_k, int& best_f, int& best_l)
{
    double lowest = inf;
    double sums[slots * slots];
    for (int e = 0; e < 8; ++e)
        for (int f = e + 1; f < 8; ++f) {
            const candidates& ce = cand_[static_cast<std::size_t>(e)];
            const candidates& cf = cand_[static_cast<std::size_t>(f)];
            if (ce.count == 0 || cf.count == 0) continue;
            std::fill(sums, sums + ce.count * cf.count, 0.0);
            for (int i = 0; i < R_; ++i) {
                // The cross term of the two channels' changes: 2 w_e' S_ef w_f.
                const double s00 = 2.0 * cost_scale * form_entry(i, e, f);
                const double s01 = phases_ ? 2.0 * cost_scale * form_entry(i, e, f + 8) : 0.0;
                const double s10 = phases_ ? 2.0 * cost_scale * form_entry(i, e + 8, f) : 0.0;
                const double s11 = phases_ ? 2.0 * cost_scale * form_entry(i, e + 8, f + 8) : 0.0;
                const double r = r_[static_cast<std::size_t>(i)];
                for (int k = 0; k < ce.count; ++k) {
                    const double we0 = ce.w0[static_cast<std::size_t>(k)], we1 = ce.w1[static_cast<std::size_t>(k)];
                    const double de = delta(e, k)[i];
                    for (int l = 0; l < cf.count; ++l) {
                        const double wf0 = cf.w0[static_cast<std::size_t>(l)], wf1 = cf.w1[static_cast<std::size_t>(l)];
                        const double cross = phases_ ? we0 * (s00 * wf0 + s01 * wf1) + we1 * (s10 * wf0 + s11 * wf1)
                                                     : we0 * s00 * wf0;
                        const double t = ((r + de) + delta(f, l)[i]) + cross;
                        sums[k * cf.count + l] += t * t;
                    }
                }
            }
            for (int k = 0; k < ce.count; ++k)
                for (int l = 0; l < cf.count; ++l)
                    if (sums[k * cf.count + l] < lowest)
                        lowest = sums[k * cf.count + l], best_e = e, best_k = k, best_f = f, best_l = l;
        }
    return lowest;
}

void lattice_mover::apply(int e, int k)
{
    const candidates& c = cand_[static_cast<std::size_t>(e)];
    const std::size_t slot = static_cast<std::size_t>(k);
    const double* d = delta(e, k);
    for (int i = 0; i < R_; ++i) r_[static_cast<std::size_t>(i)] += d[i];
    move_products(e, c.w0[slot], c.w1[slot]);
    s_[static_cast<std::size_t>(e)] = c.value[slot];
}

void lattice_mover::set_channel(int e, double value)
{
    const std::size_t ch = static_cast<std::size_t>(e);
    double w0 = value - s_[ch], w1 = 0.0;
    if (phases_) {
        const auto& drive = value_drive_[static_cast<std::size_t>(value)];
        w0 = drive[0] - u_[ch];
        w1 = drive[1] - u_[ch + 8];
    }
    const double a0 = 2.0 * cost_scale * w0, a1 = 2.0 * cost_scale * w1;
    const double c00 = w0 * w0, c01 = w0 * w1, c11 = w1 * w1;
    for (int i = 0; i < R_; ++i) {
        const double* v = &p_[static_cast<std::size_t>(i) * n_];
        const double* q = &blocks_[(static_cast<std::size_t>(i) * 8 + ch) * per_];
        r_[static_cast<std::size_t>(i)] += phases_ ? (a0 * v[e] + a1 * v[e + 8]) + ((c00 * q[0] + c01 * q[1]) + c11 * q[2])
                                                   : w0 * (2.0 * cost_scale * v[e] + w0 * q[0]);
    }
    move_products(e, w0, w1);
    s_[ch] = value;
}

void lattice_mover::move_products(int e, double w0, double w1)
{
    jacobian_current_ = false;
    // S_i u moves by the form's columns of the channel's entries.
    for (int i = 0; i < R_; ++i) {
        const double* S = model_.form(i);
        double* v = &p_[static_cast<std::size_t>(i) * n_];
        if (phases_) {
            for (int j = 0; j < n_; ++j) v[j] += S[j + n_ * e] * w0 + S[j + n_ * (e + 8)] * w1;
        } else {
            for (int j = 0; j < n_; ++j) v[j] += S[j + n_ * e] * w0;
        }
    }
    u_[static_cast<std::size_t>(e)] += w0;
    if (phases_) u_[static_cast<std::size_t>(e + 8)] += w1;
}

void lattice_mover::jacobian()
{
    // J_ie = dr_i/ds_e: 2e15 (S_i u)_e, or for a phase (in steps) 2e15 rps
    // ((S_i u)_e+8 u_e - (S_i u)_e u_e+8): the setting's alone.
    if (jacobian_current_) return;
    const double rps = opt::settings.radians_per_step;
    for (int i = 0; i < R_; ++i) {
        const double* v = &p_[static_cast<std::size_t>(i) * n_];
        double* J = &jacobian_[static_cast<std::size_t>(i) * 8];
        if (phases_) {
            for (int e = 0; e < 8; ++e)
                J[e] = 2.0 * cost_scale * rps * (v[e + 8] * u_[static_cast<std::size_t>(e)] -
                                                 v[e] * u_[static_cast<std::size_t>(e + 8)]);
        } else {
            for (int e = 0; e < 8; ++e) J[e] = 2.0 * cost_scale * v[e];
        }
    }
    jacobian_current_ = true;
}

void lattice_mover::gradient(double* g, double* diagonal)
{
    jacobian();
    std::fill(g, g + 8, 0.0);
    if (diagonal) std::fill(diagonal, diagonal + 8, 0.0);
    for (int i = 0; i < R_; ++i) {
        const double* J = &jacobian_[static_cast<std::size_t>(i) * 8];
        const double r = r_[static_cast<std::size_t>(i)];
        for (int e = 0; e < 8; ++e) g[e] += J[e] * r;
        if (diagonal)
            for (int e = 0; e < 8; ++e) diagonal[e] += J[e] * J[e];
    }
}

bool lattice_mover::make_factor()
{
    if (factor_ready_ && factor_setting_ == s_) return factor_made_;
    jacobian();
    // H = J'J, two rows of the whole square at a time, held in registers
    // over the residuals, each entry's sum in their order (J_a J_b = J_b
    // J_a: the square is symmetric bit for bit).
    double* H = factor_.data();
    for (int a = 0; a < 8; a += 2) {
        double rows[2][8] = {};
        for (int i = 0; i < R_; ++i) {
            const double* J = &jacobian_[static_cast<std::size_t>(i) * 8];
            for (int h = 0; h < 2; ++h) {
                const double ja = J[a + h];
                for (int b = 0; b < 8; ++b) rows[h][b] += ja * J[b];
            }
        }
        for (int h = 0; h < 2; ++h) std::copy(rows[h], rows[h] + 8, H + (a + h) * 8);
    }
    // Damped: a common change that moves no force (a family) stays out.
    double largest = 0.0;
    for (int e = 0; e < 8; ++e) largest = std::max(largest, H[e * 9]);
    for (int e = 0; e < 8; ++e) H[e * 9] += settings.lattice_step_damping * largest;
    factor_made_ = largest > 0.0 && factor(H);
    factor_ready_ = true;
    factor_setting_ = s_;
    return factor_made_;
}

bool lattice_mover::channel_step(const move_bounds& bounds, double& current, double stop_cost)
{
    // The channel whose own Newton step lowers the linearised cost most
    // (by g_e^2 / H_ee), that step rounded.
    double g[8], diagonal[8];
    gradient(g, diagonal);
    int best = -1;
    double most = 0.0;
    for (int e = 0; e < 8; ++e) {
        const double gain = diagonal[e] > 0.0 ? g[e] * (g[e] / diagonal[e]) : 0.0;
        if (gain > most) most = gain, best = e;
    }
    // A frame that moved in more channels leaves more: the step of them all.
    if (best < 0 || current - most > settings.lattice_channel_left * current) return false;
    const std::size_t ch = static_cast<std::size_t>(best);
    const double d = std::clamp(nearest_integer(-g[best] / diagonal[best]), -1.0 * settings.lattice_move_reach,
                                1.0 * settings.lattice_move_reach);
    if (!(std::abs(d) >= 1.0)) return false;
    double v = s_[ch] + d;
    if (phases_) {
        v -= turn * std::floor(v / turn);
    } else if (std::abs(v) > opt::settings.amplitude_limit) {
        return false;
    }
    if (!(change(phases_, bounds.from[ch], v) <= bounds.box)) return false;
    // Taken only where it meets the tolerance.
    setting8 t = s_;
    t[ch] = v;
    const double c = trial(t);
    if (c <= stop_cost) {
        current = c;
        return true;
    }
    restore();
    return false;
}

double lattice_mover::trial(const setting8& t)
{
    kept_.s = s_, kept_.u = u_, kept_.r = r_, kept_.p = p_;
    for (int ch = 0; ch < 8; ++ch) {
        const double v = t[static_cast<std::size_t>(ch)];
        if (v != s_[static_cast<std::size_t>(ch)]) set_channel(ch, v);
    }
    double c = 0.0;
    for (double r : r_) c += r * r;
    return c;
}

void lattice_mover::restore()
{
    jacobian_current_ = false;
    s_ = kept_.s, u_ = kept_.u;
    std::swap(r_, kept_.r);
    std::swap(p_, kept_.p);
}

std::array<setting8, 2> lattice_mover::linearised_step(const move_bounds& bounds, int chords)
{
    if (!make_factor()) return {s_, s_};
    const double* H = factor_.data();
    double g[8];
    gradient(g);
    std::array<double, 8> x{};
    solve_factored(H, g, x.data());
    // A level residual is quadratic in the step: r + J x + 1e15 x' S_i x.
    // Chord steps (the same factor, the residuals at the step's end) take
    // in its curvature, which at a step of a few levels moves the rounding.
    for (int chord = 0; !phases_ && chord < chords; ++chord) {
        std::array<double, 8> h{};
        for (int i = 0; i < R_; ++i) {
            const double* S = model_.form(i);
            const double* J = &jacobian_[static_cast<std::size_t>(i) * 8];
            // S_i x column by column (its entries side by side), then x' S_i x.
            double Sx[8] = {};
            for (int f = 0; f < 8; ++f)
                for (int e = 0; e < 8; ++e) Sx[e] += S[e + 8 * f] * x[static_cast<std::size_t>(f)];
            double linear = 0.0, square = 0.0;
            for (int e = 0; e < 8; ++e) {
                linear += J[e] * x[static_cast<std::size_t>(e)];
                square += x[static_cast<std::size_t>(e)] * Sx[e];
            }
            const double r = (r_[static_cast<std::size_t>(i)] + linear) + cost_scale * square;
            for (int e = 0; e < 8; ++e) h[static_cast<std::size_t>(e)] += J[e] * r;
        }
        std::array<double, 8> dx{};
        solve_factored(H, h.data(), dx.data());
        for (std::size_t e = 0; e < 8; ++e) x[e] += dx[e];
    }
    for (std::size_t e = 0; e < 8; ++e)
        if (!std::isfinite(x[e])) return {s_, s_};
    // The step is least determined along a common shift of every channel
    // (on the example's physics one that moves no force) and along opposite
    // shifts of the even and the odd channels: its end may lie between
    // lattice points in many channels at once, by about the same amount in
    // each half. So each half is rounded after the shift that leaves it the
    // least to round (the best quarter step, then less the mean of what it
    // leaves). A setting that screens no lower is refused.
    double shift[2] = {0.0, 0.0}, runner_up[2] = {0.0, 0.0}, gap[2] = {inf, inf};
    for (int half = 0; half < 2; ++half) {
        auto rounding = [&](double c, double& mean) {
            double left = 0.0;
            mean = 0.0;
            for (std::size_t e = static_cast<std::size_t>(half); e < 8; e += 2) {
                const double y = x[e] + c, d = nearest_integer(y);
                left += (y - d) * (y - d);
                mean += (y - d) / 4.0;
            }
            return left;
        };
        double least = inf, mean = 0.0, best_mean = 0.0;
        for (double c : {0.0, -0.25, 0.25, 0.5}) {
            const double left = rounding(c, mean);
            if (left < least) least = left, shift[half] = c, best_mean = mean;
        }
        const double centred = shift[half] - best_mean;
        if (rounding(centred, mean) < least) shift[half] = centred;
        // Of that shift and the ones a step either side (which leave as
        // little), the one that moves the half least; the next is kept.
        double fewest = inf, next = inf;
        const double best = shift[half];
        for (double c : {best, best - 1.0, best + 1.0}) {
            double moved = 0.0;
            for (std::size_t e = static_cast<std::size_t>(half); e < 8; e += 2) {
                const double d = nearest_integer(x[e] + c);
                moved += d * d;
            }
            if (moved < fewest) {
                next = fewest, runner_up[half] = shift[half];
                fewest = moved, shift[half] = c;
            } else if (moved < next) {
                next = moved, runner_up[half] = c;
            }
        }
        gap[half] = next - fewest;
    }
    // The other rounding: the half nearest a tie at its next shift.
    const int closer = gap[1] < gap[0] ? 1 : 0;
    std::array<setting8, 2> out{s_, s_};
    for (int which = 0; which < 2; ++which) {
        for (std::size_t e = 0; e < 8; ++e) {
            // The nearest value within the bounds, the short way round for phases.
            const int half = static_cast<int>(e % 2);
            double d = nearest_integer(x[e] + (which == 1 && half == closer ? runner_up[half] : shift[half]));
            if (phases_) d -= turn * nearest_integer(d / turn);
            double v = s_[e] + d;
            if (phases_) {
                double off = v - bounds.from[e];
                off -= turn * nearest_integer(off / turn);
                off = std::clamp(off, -bounds.box, bounds.box);
                v = bounds.from[e] + off;
                v -= turn * std::floor(v / turn);
            } else {
                v = std::clamp(v, bounds.from[e] - bounds.box, bounds.from[e] + bounds.box);
                v = std::clamp(v, -opt::settings.amplitude_limit, opt::settings.amplitude_limit);
            }
            out[static_cast<std::size_t>(which)][e] = v;
        }
    }
    return out;
}

moved_setting lattice_mover::descend(const setting8& s, const move_bounds& bounds, double stop_cost,
                                     int move_limit)
{
    double current = start_at(s);
    int moves = 0, steps = 0;
    if (current <= stop_cost) {
        // The setting holds: J'J is factored for it now (once a setting), so
        // that the frame where the pattern moves on in several channels
        // needs only J'r and is found in well under a microsecond.
        make_factor();
        return {s_, current, moves};
    }
    // Most frames that moved on moved one channel.
    if (channel_step(bounds, current, stop_cost)) return {s_, current, 1};
    while (!(current <= stop_cost) && moves < move_limit) {
        // Several channels at once, where the linearised step says so (the
        // curvature only where the plain step did not meet the tolerance).
        // Where its rounding misses the tolerance, the other rounding; the
        // lower of them taken where it lowers the cost.
        const std::array<setting8, 2> stepped =
            linearised_step(bounds, steps++ == 0 ? 0 : settings.lattice_chord_steps);
        const setting8 at = s_;
        double c[2] = {inf, inf};
        for (int which = 0; which < 2; ++which) {
            const setting8& t = stepped[static_cast<std::size_t>(which)];
            if (t == at || (which == 1 && t == stepped[0])) continue;
            c[which] = trial(t);
            if (c[which] <= stop_cost) break;
            restore();
        }
        const int better = c[1] < c[0] ? 1 : 0;
        if (c[better] <= stop_cost || lowers(c[better], current)) {
            if (!(c[better] <= stop_cost)) trial(stepped[static_cast<std::size_t>(better)]);
            current = c[better];
            for (std::size_t ch = 0; ch < 8; ++ch) moves += s_[ch] != at[ch];
            continue;
        }
        make_candidates(bounds);
        int e = -1, k = -1;
        double lowest = screen_singles(e, k);
        if (e >= 0 && lowers(lowest, current)) {
            apply(e, k);
            current = lowest;
            ++moves;
            continue;
        }
        // No one channel lowers it: two together may, where the tolerance
        // is near (on targets it lies far below, no move meets it).
        if (!(current <= settings.lattice_pairs_within * stop_cost)) break;
        int f = -1, l = -1;
        lowest = screen_pairs(e, k, f, l);
        if (!(f >= 0 && lowers(lowest, current))) break;
        setting8 t = s_;
        t[static_cast<std::size_t>(e)] = cand_[static_cast<std::size_t>(e)].value[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(f)] = cand_[static_cast<std::size_t>(f)].value[static_cast<std::size_t>(l)];
        // Rare: the residuals made afresh rather than from the pair's terms.
        current = start_at(t);
        moves += 2;
    }
    return {s_, current, moves};
}

}  // namespace drivefit::track
