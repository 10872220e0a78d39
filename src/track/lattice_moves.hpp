// The lattice kinds' move from the last frame's setting, on the residuals
// kept for the current setting.
//
// Each residual is r_i = 1e15 (u' S_i u - t_i). A change w of one
// channel's drive entries changes it by 1e15 (2 w . (S_i u) + w' S_i w)
// over that channel's entries: for "levels" 2 w g + w^2 q with g the
// channel's entry of 1e15 S_i u and q = 1e15 (S_i)_ee, for "phases" the
// same over the channel's two entries. So a move costs a few operations per
// residual and channel, and an accepted one updates r_i and S_i u in place.
//
// The moves, while the screened cost (the sum of the kept residuals'
// squares) is above the tolerance: the one channel's own Newton step
// (closed form), where the linearised cost says one channel explains the
// change; else one damped Gauss-Newton step of every channel, rounded;
// else the best of every channel's nearby values, and of two channels'
// together. J'J depends on the setting alone: it is factored on the first
// frame a setting holds, so the frame that moves on finds it made. The
// screen is a guide only: the caller costs the setting it ends on with the
// exact kernel.
#pragma once

#include <array>
#include <drivefit/track_settings.hpp>
#include <vector>

#include "optimize/residual_model.hpp"

namespace drivefit::track {

using optimize::setting8;

// Where a frame's moves may go: every channel within `box` steps of
// `from` (around the circle for phases; the levels also within their
// range).
struct move_bounds {
    setting8 from;
    double box;
};

struct moved_setting {
    setting8 setting;
    double screened;  // the sum of the kept residuals' squares
    int moves;        // channels moved
};

class lattice_mover {
public:
    // The values a channel is screened at: reach steps either way.
    static constexpr int slots = 2 * settings.lattice_move_reach;

    // On the residual forms of "levels" (eight entries) or "phases"
    // (sixteen, each channel turning its pair); they must outlive the mover.
    explicit lattice_mover(const optimize::residual_model& model);

    // From s, while the screened cost is above stop_cost: the moves above
    // that lower it, channels moved at most move_limit times.
    moved_setting descend(const setting8& s, const move_bounds& bounds, double stop_cost, int move_limit);

    // The residuals of the setting descend ended on, as the moves left them.
    const std::vector<double>& residuals() const { return r_; }

private:
    // The values channel e may take next and what each changes: its drive
    // entries by (w0, w1), a residual by (a0 g0 + a1 g1) + (c00 q00 + c01 q01 + c11 q11).
    struct candidates {
        int count = 0;
        std::array<double, slots> value{}, w0{}, w1{};
        std::array<double, slots> a0{}, a1{}, c00{}, c01{}, c11{};
    };
    // The residuals, S_i u and the drive of s; their screened cost.
    double start_at(const setting8& s);
    void make_candidates(const move_bounds& bounds);
    // Every candidate of every channel, the change of each residual kept;
    // the lowest screened cost and its channel and candidate.
    double screen_singles(int& e, int& k);
    double screen_pairs(int& e, int& k, int& f, int& l);
    // Takes candidate k of channel e, its residual changes as screened.
    void apply(int e, int k);
    // Sets channel e to a value, the residuals changed by the closed form.
    void set_channel(int e, double value);
    // S_i u and u after channel e's drive entries changed by (w0, w1).
    void move_products(int e, double w0, double w1);
    // J of s_ into jacobian_ (where it is not there yet), and g = J'r, each
    // sum in the order of the residuals.
    void jacobian();
    void gradient(double* g, double* diagonal = nullptr);  // and diag(J'J) where asked
    // The factor of s_'s damped J'J into factor_ (kept for the setting it
    // was made at); false where it cannot be factored.
    bool make_factor();
    // The one channel's Newton step (closed form), rounded, taken (true) if
    // it meets stop_cost; current then its screened cost.
    bool channel_step(const move_bounds& bounds, double& current, double stop_cost);
    // Moves to t (the residuals by the closed form), the state before kept;
    // the screened cost there. restore goes back.
    double trial(const setting8& t);
    void restore();
    // The setting one damped Gauss-Newton step away (then `chords` chord
    // steps for the levels), rounded into the bounds, and the other
    // rounding nearest a tie; s_ where the step cannot be solved.
    std::array<setting8, 2> linearised_step(const move_bounds& bounds, int chords);
    double* delta(int e, int k) { return &delta_[(static_cast<std::size_t>(e) * slots + k) * R_]; }
    double form_entry(int i, int row, int col) const { return model_.form(i)[row + n_ * col]; }

    struct state {
        setting8 s{};
        std::array<double, 16> u{};
        std::vector<double> r, p;
    };

    const optimize::residual_model& model_;
    bool phases_;
    int R_, n_, per_;  // residuals, drive entries, block entries a channel (1 or 3)
    // The drive entries of each phase value (phases only).
    std::array<std::array<double, 2>, 16> value_drive_{};
    // [residual][channel][per_]: the scaled diagonal block of the form over
    // the channel's entries: q (levels), or q00, 2 q01, q11 (phases).
    std::vector<double> blocks_;
    optimize::residual_scratch scratch_;
    setting8 s_{};
    std::array<double, 16> u_{};
    std::vector<double> r_;  // [residual]: scaled residuals of s_
    std::vector<double> p_;  // [residual][entry]: S_i u, unscaled
    std::vector<double> delta_;  // [channel][candidate][residual]
    std::vector<double> jacobian_;  // [residual][channel]: dr_i/ds_e
    bool jacobian_current_ = false;  // of s_
    std::array<double, 64> factor_{};
    setting8 factor_setting_{};
    bool factor_ready_ = false, factor_made_ = false;
    std::array<candidates, 8> cand_{};
    state kept_;
};

}  // namespace drivefit::track
