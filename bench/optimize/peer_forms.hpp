// The benchmark's models as the peers see them: every force a quadratic
// form of the drive, kept as its symmetric part, so that a residual, its
// gradient and the change a lattice move makes all come from one small
// matrix per force. Written for the peers alone; drive_optimize never sees
// it, and the harness recosts every answer with one shared cost.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "bench_model.hpp"

namespace bench {

constexpr double y_offset = 3.339997057833991e-11;  // taken from every modelled y-force
constexpr double force_scale = 1e15;                // the cost counts in fN^2
constexpr double radians_per_step = 0.39269908169872414;

using setting8 = std::array<double, 8>;

class forms {
public:
    explicit forms(const model_record& m)
        : kind_(m.kind), dim_(is_amplitude_kind(m.kind) ? 8 : 16), count_(2 * m.beads),
          amplitude_(m.amplitude), S_(static_cast<std::size_t>(count_) * dim_ * dim_), target_(count_)
    {
        const std::size_t n = static_cast<std::size_t>(m.beads);
        for (std::size_t k = 0; k < n; ++k)
            for (int c = 0; c < 2; ++c) {
                const std::vector<double>& P = c == 0 ? m.px : m.py;
                double* S = &S_[(2 * k + c) * dim_ * dim_];
                for (int i = 0; i < dim_; ++i)
                    for (int j = 0; j < dim_; ++j)
                        S[i * dim_ + j] = 0.5 * (P[k + n * (i + 16 * j)] + P[k + n * (j + 16 * i)]);
                target_[2 * k + c] = c == 0 ? m.fx[k] : m.fy[k] + y_offset;
            }
    }

    kind_code kind() const { return kind_; }
    int dim() const { return dim_; }
    int count() const { return count_; }
    double amplitude() const { return amplitude_; }
    const double* form(int r) const { return &S_[static_cast<std::size_t>(r) * dim_ * dim_]; }
    double target(int r) const { return target_[static_cast<std::size_t>(r)]; }

    // The varying entries of the drive of setting x (dim of them).
    void drive(const double* x, double* u) const
    {
        for (int e = 0; e < 8; ++e) {
            if (dim_ == 8) {
                u[e] = x[e];
            } else {
                u[e] = amplitude_ * std::cos(x[e] * radians_per_step);
                u[e + 8] = amplitude_ * std::sin(x[e] * radians_per_step);
            }
        }
    }

    // Residuals (count) and, if jac, their Jacobian in x (count x 8, row-major).
    void residuals(const double* x, double* r, double* jac) const
    {
        double u[16], du[16];
        drive(x, u);
        if (dim_ == 16)
            for (int e = 0; e < 8; ++e) {
                du[e] = -u[e + 8] * radians_per_step;
                du[e + 8] = u[e] * radians_per_step;
            }
        for (int q = 0; q < count_; ++q) {
            const double* S = form(q);
            double su[16], f = 0.0;
            for (int i = 0; i < dim_; ++i) {
                double s = 0.0;
                for (int j = 0; j < dim_; ++j) s += S[i * dim_ + j] * u[j];
                su[i] = s;
                f += u[i] * s;
            }
            r[q] = (f - target_[static_cast<std::size_t>(q)]) * force_scale;
            if (!jac) continue;
            for (int e = 0; e < 8; ++e)
                jac[q * 8 + e] = 2.0 * force_scale *
                                 (dim_ == 8 ? su[e] : su[e] * du[e] + su[e + 8] * du[e + 8]);
        }
    }

    double cost(const double* x) const
    {
        std::vector<double> r(static_cast<std::size_t>(count_));
        residuals(x, r.data(), nullptr);
        double c = 0.0;
        for (double v : r) c += v * v;
        return c;
    }

    double idle_cost() const
    {
        double c = 0.0;
        for (double t : target_) c += (t * force_scale) * (t * force_scale);
        return c;
    }

private:
    kind_code kind_;
    int dim_, count_;
    double amplitude_;
    std::vector<double> S_;
    std::vector<double> target_;
};

// The lattice of a discrete kind: 21 levels -10 ... 10, or 16 phase steps.
inline int lattice_size(kind_code k) { return k == kind_code::levels ? 21 : 16; }
inline double lattice_value(kind_code k, int index) { return k == kind_code::levels ? index - 10 : index; }

inline setting8 round_to_lattice(kind_code k, const double* x)
{
    setting8 s{};
    for (int e = 0; e < 8; ++e) {
        double v = std::nearbyint(x[e]);
        if (!std::isfinite(v)) v = 0.0;
        s[static_cast<std::size_t>(e)] =
            k == kind_code::levels ? std::clamp(v, -10.0, 10.0) : v - 16.0 * std::floor(v / 16.0);
    }
    return s;
}

// Best-improvement descent on the lattice by moves of one channel and, with
// pairs, of two channels together. Each sweep costs every neighbour from the
// forms' values at the current drive: a channel's change of every force for
// each of its values, and for a pair the cross term, so a neighbour costs a
// few operations per force.
class lattice_descent {
public:
    explicit lattice_descent(const forms& F)
        : F_(F), values_(lattice_size(F.kind())), n_(F.count()),
          one_(static_cast<std::size_t>(8 * values_ * n_)), base_(n_), g_(static_cast<std::size_t>(n_) * F.dim()),
          qa_(static_cast<std::size_t>(values_ * n_)), qb_(static_cast<std::size_t>(values_ * n_)), w_(n_)
    {
    }

    // Descends from s; returns its cost (the forms' own).
    double descend(setting8& s, bool pairs)
    {
        double current = F_.cost(s.data());
        for (;;) {
            prepare(s);
            int c1 = -1, c2 = -1, v1 = -1, v2 = -1;
            double best = current;
            for (int c = 0; c < 8; ++c)
                for (int v = 0; v < values_; ++v) {
                    if (lattice_value(F_.kind(), v) == s[static_cast<std::size_t>(c)]) continue;
                    const double* d = &one_[index(c, v)];
                    double cost = 0.0;
                    for (int q = 0; q < n_; ++q) {
                        const double r = (base_[q] + d[q]) * force_scale;
                        cost += r * r;
                    }
                    if (cost < best) best = cost, c1 = c, v1 = v;
                }
            if (c1 < 0 && pairs) {
                for (int a = 0; a < 8; ++a)
                    for (int b = a + 1; b < 8; ++b) pair_moves(s, a, b, best, c1, v1, c2, v2);
            }
            if (c1 < 0 || !(best < current * (1.0 - 1e-13))) return current;
            setting8 next = s;
            next[static_cast<std::size_t>(c1)] = lattice_value(F_.kind(), v1);
            if (c2 >= 0) next[static_cast<std::size_t>(c2)] = lattice_value(F_.kind(), v2);
            const double exact = F_.cost(next.data());
            if (!(exact < current)) return current;
            s = next;
            current = exact;
        }
    }

private:
    std::size_t index(int c, int v) const { return static_cast<std::size_t>((c * values_ + v) * n_); }

    // The entries' changes when channel c takes lattice value v.
    void deltas(const setting8& s, const double* u, int c, int v, double& d0, double& d1) const
    {
        const double value = lattice_value(F_.kind(), v);
        if (F_.dim() == 8) {
            d0 = value - s[static_cast<std::size_t>(c)];
            d1 = 0.0;
        } else {
            d0 = F_.amplitude() * std::cos(value * radians_per_step) - u[c];
            d1 = F_.amplitude() * std::sin(value * radians_per_step) - u[c + 8];
        }
    }

    void prepare(const setting8& s)
    {
        const int dim = F_.dim();
        F_.drive(s.data(), u_);
        for (int q = 0; q < n_; ++q) {
            const double* S = F_.form(q);
            double f = 0.0;
            for (int i = 0; i < dim; ++i) {
                double t = 0.0;
                for (int j = 0; j < dim; ++j) t += S[i * dim + j] * u_[j];
                g_[static_cast<std::size_t>(q * dim + i)] = t;
                f += u_[i] * t;
            }
            base_[q] = f - F_.target(q);
        }
        for (int c = 0; c < 8; ++c)
            for (int v = 0; v < values_; ++v) {
                double d0, d1;
                deltas(s, u_, c, v, d0, d1);
                double* out = &one_[index(c, v)];
                for (int q = 0; q < n_; ++q) {
                    const double* S = F_.form(q);
                    const double* g = &g_[static_cast<std::size_t>(q * dim)];
                    if (dim == 8) {
                        out[q] = 2.0 * d0 * g[c] + d0 * d0 * S[c * dim + c];
                    } else {
                        const int k = c + 8;
                        out[q] = 2.0 * (d0 * g[c] + d1 * g[k]) + d0 * d0 * S[c * dim + c] +
                                 2.0 * d0 * d1 * S[c * dim + k] + d1 * d1 * S[k * dim + k];
                    }
                }
            }
    }

    // Every pair of values of channels a and b; keeps the best below `best`.
    void pair_moves(const setting8& s, int a, int b, double& best, int& c1, int& v1, int& c2, int& v2)
    {
        const int dim = F_.dim();
        // The cross term's factors for each value of b: cross = d0(a) qa + d1(a) qb.
        for (int v = 0; v < values_; ++v) {
            double d0, d1;
            deltas(s, u_, b, v, d0, d1);
            for (int q = 0; q < n_; ++q) {
                const double* S = F_.form(q);
                const std::size_t at = static_cast<std::size_t>(v * n_ + q);
                if (dim == 8) {
                    qa_[at] = 2.0 * d0 * S[a * dim + b];
                    qb_[at] = 0.0;
                } else {
                    qa_[at] = 2.0 * (d0 * S[a * dim + b] + d1 * S[a * dim + b + 8]);
                    qb_[at] = 2.0 * (d0 * S[(a + 8) * dim + b] + d1 * S[(a + 8) * dim + b + 8]);
                }
            }
        }
        for (int va = 0; va < values_; ++va) {
            if (lattice_value(F_.kind(), va) == s[static_cast<std::size_t>(a)]) continue;
            double da0, da1;
            deltas(s, u_, a, va, da0, da1);
            const double* oa = &one_[index(a, va)];
            for (int q = 0; q < n_; ++q) w_[q] = base_[q] + oa[q];
            for (int vb = 0; vb < values_; ++vb) {
                if (lattice_value(F_.kind(), vb) == s[static_cast<std::size_t>(b)]) continue;
                const double* ob = &one_[index(b, vb)];
                const double* qa = &qa_[static_cast<std::size_t>(vb * n_)];
                const double* qb = &qb_[static_cast<std::size_t>(vb * n_)];
                double cost = 0.0;
                for (int q = 0; q < n_ && cost < best; ++q) {
                    const double r = (w_[q] + ob[q] + da0 * qa[q] + da1 * qb[q]) * force_scale;
                    cost += r * r;
                }
                if (cost < best) best = cost, c1 = a, v1 = va, c2 = b, v2 = vb;
            }
        }
    }

    const forms& F_;
    int values_, n_;
    double u_[16];
    std::vector<double> one_;   // 8 channels x values x forces: a channel's change of each force
    std::vector<double> base_;  // each force less its target
    std::vector<double> g_;     // S u, per force
    std::vector<double> qa_, qb_, w_;
};

// A start of the peers from eight uniforms, as drive_optimize makes one.
inline setting8 start_point(kind_code k, const double* uniforms)
{
    setting8 x{};
    for (int e = 0; e < 8; ++e)
        x[static_cast<std::size_t>(e)] = is_amplitude_kind(k) ? 10.0 * (2.0 * uniforms[e] - 1.0) : 16.0 * uniforms[e];
    return x;
}

}  // namespace bench
