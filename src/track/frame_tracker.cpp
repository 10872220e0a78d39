#include "track/frame_tracker.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/portable_math.hpp"
#include "optimize/descent.hpp"
#include "optimize/drive_optimize.hpp"
#include "optimize/lattice_sweep.hpp"
#include "optimize/residual_model.hpp"
#include "track/lattice_moves.hpp"

namespace drivefit::track {

namespace {

using optimize::vector8;
namespace opt = optimize;

constexpr const char* fn = "drive_track";
constexpr const char* path = "src/track/frame_tracker.cpp";
constexpr bounds_site array_at(const char* name) { return {1, -1, 1, 1, name, fn, path}; }
constexpr cost_sites sites{array_at("Px"), array_at("Fx"), array_at("Py"), array_at("Fy")};

constexpr const char* invalid_option = "drivefit:invalidOption";
constexpr double turn = opt::settings.phase_steps;
constexpr double inf = std::numeric_limits<double>::infinity();

// a is a better cost than b: lower, and any number beats NaN.
bool better(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// The change from a to b of one channel: around the circle for the phases.
double change(bool phases, double a, double b)
{
    const double d = std::abs(b - a);
    return phases ? std::min(d, turn - d) : d;
}

vector8 as_vector(const setting8& s)
{
    vector8 x;
    for (int e = 0; e < 8; ++e) x[e] = s[static_cast<std::size_t>(e)];
    return x;
}

// A continuous point as a setting: the phases in [0, 16).
setting8 wrapped(bool phases, const vector8& x)
{
    setting8 s{};
    for (int e = 0; e < 8; ++e) {
        double v = x[e];
        if (phases) {
            v -= turn * std::floor(v / turn);
            if (!(v < turn)) v = 0.0;
        }
        s[static_cast<std::size_t>(e)] = v;
    }
    return s;
}

}  // namespace

// The residual forms of the frame (remade when the stacks change, else
// given new targets), the lattice kinds' moves on them, and the
// constraints of the kind with those of a warm step: the same rows, the box
// narrowed to the step. Made once.
struct frame_tracker::workspace {
    std::optional<opt::residual_model> residuals;
    std::optional<lattice_mover> mover;
    opt::linear_constraints kind_constraints, step_constraints;
};

frame_tracker::~frame_tracker() = default;
frame_tracker::frame_tracker(frame_tracker&&) noexcept = default;

void check_track_options(const call_context& ctx, optimize_kind kind, const track_options& o)
{
    if (!(o.max_step > 0.0))
        raise_error(ctx, invalid_option, {msg_text("max_step"), msg_text("a positive number (Inf: no limit)")});
    if (opt::is_discrete(kind) && !(o.max_step >= 1.0))
        raise_error(ctx, invalid_option,
                    {msg_text("max_step"), msg_text("at least one step for the kinds \"levels\" and \"phases\"")});
    if (!(o.fallback_factor >= 1.0) || std::isinf(o.fallback_factor))
        raise_error(ctx, invalid_option, {msg_text("fallback_factor"), msg_text("a finite number of at least 1")});
    opt::check_options(ctx, kind, o.search);
}

frame_tracker::frame_tracker(const call_context& ctx, optimize_kind kind, const track_options& opts)
    : kind_(kind), opts_(opts), discrete_(opt::is_discrete(kind)),
      phases_(kind == optimize_kind::phases || kind == optimize_kind::angles),
      step_(discrete_ ? std::floor(opts.max_step) : opts.max_step), box_(step_)
{
    check_track_options(ctx, kind, opts);
    work_ = std::make_unique<workspace>();
    opt::linear_constraints& kind_constraints_ = work_->kind_constraints;
    opt::linear_constraints& step_constraints_ = work_->step_constraints;
    if (kind == optimize_kind::levels || kind == optimize_kind::amplitudes)
        kind_constraints_ = opt::amplitude_constraints(opt::settings.amplitude_limit, opts.search.constraint_rows,
                                                       opts.search.A, opts.search.b);
    step_constraints_ = kind_constraints_;
    if (phases_ && step_ < turn / 2) {
        // The phases' box around the previous setting, in unwrapped values.
        for (int e = 0; e < 8; ++e)
            for (double sign : {1.0, -1.0}) {
                vector8 n = vector8::Zero();
                n[e] = sign;
                step_constraints_.rows.push_back(n);
                step_constraints_.bounds.push_back(0.0);
            }
    }
    fx_.size = &target_extent_[0];
    fy_.size = &target_extent_[1];
    fx_.num_dims = fy_.num_dims = 1;
}

void frame_tracker::use_stacks(const call_context&, const force_stack* px, const force_stack* py,
                               std::int32_t beads)
{
    px_ = px;
    py_ = py;
    beads_ = beads;
    target_extent_[0] = target_extent_[1] = beads;
    fx_.allocated = fy_.allocated = beads;
    packed_.reset();
    packed_ = std::make_unique<packed_model>(force_model{px_, &fx_, py_, &fy_});
    fresh_stacks_ = true;
}

double frame_tracker::cost_of(const call_context& ctx, const force_model& model, const setting8& s) const
{
    return force_cost(ctx, opt::drive_of(kind_, s, opts_.search.amplitude), model, opts_.search.y_offset, sites);
}

bool frame_tracker::within_step(const setting8& from, const setting8& s) const
{
    for (std::size_t e = 0; e < 8; ++e)
        if (!(change(phases_, from[e], s[e]) <= box_)) return false;
    return true;
}

double frame_tracker::distance(const setting8& a, const setting8& b) const
{
    double sum = 0.0;
    for (std::size_t e = 0; e < 8; ++e) {
        const double d = change(phases_, a[e], b[e]);
        sum += d * d;
    }
    return sum;
}

setting8 frame_tracker::nearest_of_family(const setting8& from, const setting8& s) const
{
    // The mean change (around the circle for the phases) is the common
    // part: taking it away leaves the least squared change.
    double shift = 0.0;
    if (phases_) {
        double sx = 0.0, sy = 0.0;
        for (std::size_t e = 0; e < 8; ++e) {
            const portable::sin_cos change = portable::sincos((s[e] - from[e]) * (2.0 * std::numbers::pi / turn));
            sx += change.cos;
            sy += change.sin;
        }
        shift = portable::atan2(sy, sx) * (turn / (2.0 * std::numbers::pi));
    } else {
        for (std::size_t e = 0; e < 8; ++e) shift += s[e] - from[e];
        shift /= 8.0;
        // Every amplitude stays within the limit.
        const double limit = opt::settings.amplitude_limit;
        const auto [low, high] = std::minmax_element(s.begin(), s.end());
        shift = std::clamp(shift, *high - limit, *low + limit);
    }
    if (discrete_) shift = std::round(shift);
    if (!(std::abs(shift) > 0.0)) return s;
    setting8 out{};
    for (std::size_t e = 0; e < 8; ++e) {
        double v = s[e] - shift;
        if (phases_) {
            v -= turn * std::floor(v / turn);
            if (!(v < turn)) v = 0.0;
        }
        out[e] = v;
    }
    return out;
}

setting8 frame_tracker::into_step(const setting8& from, const setting8& s) const
{
    setting8 out = s;
    for (std::size_t e = 0; e < 8; ++e) {
        if (change(phases_, from[e], s[e]) <= box_) continue;
        double d = s[e] - from[e];
        if (phases_) d -= turn * std::round(d / turn);  // the short way round
        double v = from[e] + std::copysign(box_, d);
        if (phases_) v -= turn * std::floor(v / turn);
        if (!(v < turn) && phases_) v = 0.0;
        if (kind_ == optimize_kind::levels || kind_ == optimize_kind::amplitudes)
            v = std::clamp(v, -opt::settings.amplitude_limit, opt::settings.amplitude_limit);
        // Rounding may leave the step an ulp long: move it back.
        for (int k = 0; k < 64 && !(change(phases_, from[e], v) <= box_); ++k)
            v = std::nextafter(v, phases_ && std::abs(v - from[e]) > turn / 2 ? (v < from[e] ? 0.0 : turn) : from[e]);
        out[e] = change(phases_, from[e], v) <= box_ ? v : from[e];
    }
    return out;
}

setting8 frame_tracker::towards_within_step(const setting8& from, const setting8& s) const
{
    if (discrete_) return into_step(from, s);
    // Along the straight way (the short way round for phases), as far as
    // the step allows: a point between two that keep A d <= b keeps it.
    double reach = 1.0;
    std::array<double, 8> way{};
    for (std::size_t e = 0; e < 8; ++e) {
        double d = s[e] - from[e];
        if (phases_) d -= turn * std::round(d / turn);
        way[e] = d;
        if (std::abs(d) > box_) reach = std::min(reach, box_ / std::abs(d));
    }
    setting8 out{};
    for (std::size_t e = 0; e < 8; ++e) {
        double v = from[e] + reach * way[e];
        if (phases_) v -= turn * std::floor(v / turn);
        if (phases_ && !(v < turn)) v = 0.0;
        out[e] = v;
    }
    return into_step(from, out);
}

frame_tracker::warm_result frame_tracker::descend_within_step(const call_context& ctx, const setting8& from,
                                                             const setting8& begin,
                                                             clock_type::time_point deadline)
{
    // The box of the step, intersected with the kind's own.
    opt::linear_constraints& con = work_->step_constraints;
    const double limit = opt::settings.amplitude_limit;
    const bool amplitudes = kind_ == optimize_kind::levels || kind_ == optimize_kind::amplitudes;
    if (amplitudes || con.size() >= 16)
        for (std::size_t e = 0; e < 8; ++e) {
            const std::size_t row = amplitudes ? 2 * e : con.bounds.size() - 16 + 2 * e;
            const double hi = from[e] + box_, lo = from[e] - box_;
            con.bounds[row] = amplitudes ? std::min(limit, hi) : hi;
            con.bounds[row + 1] = amplitudes ? -std::max(-limit, lo) : -lo;
        }
    // The phases unwrapped next to the previous ones, where the box lies.
    vector8 x = as_vector(begin);
    if (phases_)
        for (int e = 0; e < 8; ++e) {
            const double f = from[static_cast<std::size_t>(e)];
            double d = x[e] - f;
            d -= turn * std::round(d / turn);
            x[e] = f + d;
        }
    const opt::descent_result d =
        opt::descend(ctx, *work_->residuals, con, x, settings.warm_decrease_tolerance, deadline);
    return {wrapped(phases_, d.x), 0.0, d.evaluations};
}

frame_tracker::warm_result frame_tracker::warm(const call_context& ctx, const force_model& model,
                                               const setting8& from, const setting8& begin,
                                               double idle_cost, double stop_cost,
                                               clock_type::time_point deadline, bool moves)
{
    if (!discrete_) {
        const warm_result d = descend_within_step(ctx, from, begin, deadline);
        const setting8 s = into_step(from, d.setting);
        const double c = cost_of(ctx, model, s);
        // The descent may drift along a family of equal settings: the
        // member nearest the last frame's is kept.
        const setting8 near = into_step(from, nearest_of_family(from, s));
        if (near == s) return {s, c, d.evaluations + 1};
        const double near_cost = cost_of(ctx, model, near);
        const bool equal = (near_cost <= stop_cost && c <= stop_cost) ||
                           !(near_cost > c * (1.0 + settings.equal_cost_relative));
        return equal ? warm_result{near, near_cost, d.evaluations + 2} : warm_result{s, c, d.evaluations + 2};
    }
    auto go_on = [&ctx, deadline] {
        if (interrupt_requested()) break_check(ctx);
        return clock_type::now() < deadline;
    };
    // Lattice moves to settings inside the step box only.
    auto sweep_from = [&](const setting8& s) {
        const opt::sweep_result sw = opt::sweep_lattice(
            *work_->residuals, kind_, s, cost_of(ctx, model, s),
            [&](const setting8& t) { return within_step(from, t) ? cost_of(ctx, model, t) : inf; }, true,
            idle_cost, go_on);
        return warm_result{sw.setting, sw.cost, sw.evaluations + 1};
    };
    // Of a setting's family of equal settings, the member nearest the last.
    auto nearest_of_equal = [&](warm_result w) {
        const setting8 near = nearest_of_family(from, w.setting);
        if (near != w.setting && within_step(from, near)) {
            const double near_cost = cost_of(ctx, model, near);
            ++w.evaluations;
            if (near_cost <= stop_cost || !(near_cost > w.cost * (1.0 + settings.equal_cost_relative)))
                w.setting = near, w.cost = near_cost;
        }
        return w;
    };
    // The last setting moved on by the lattice moves: where the pattern
    // moved on smoothly this meets the tolerance at once. Its cost is the
    // exact one; else the descent below starts afresh.
    const moved_setting moved =
        moves ? work_->mover->descend(begin, {from, box_}, stop_cost, settings.lattice_move_limit)
              : moved_setting{begin, inf, 0};
    std::int64_t evaluations = moved.moves;
    if (moved.screened <= stop_cost && within_step(from, moved.setting)) {
        const warm_result m = nearest_of_equal({moved.setting, cost_of(ctx, model, moved.setting), evaluations + 1});
        if (m.cost <= stop_cost) return m;
        evaluations = m.evaluations;
    }
    // The continuous optimum within the step, rounded to the lattice: where
    // the pattern is reachable it is the next frame's setting; one- and
    // two-channel moves stop short where that differs from the last in
    // more channels.
    warm_result d = descend_within_step(ctx, from, begin, deadline);
    d.evaluations += evaluations;
    const setting8 rounded_setting = into_step(from, opt::round_to_lattice(kind_, as_vector(d.setting)));
    const warm_result rounded =
        nearest_of_equal({rounded_setting, cost_of(ctx, model, rounded_setting), d.evaluations + 1});
    const double rounded_cost = rounded.cost;
    if (rounded_cost <= stop_cost || !go_on()) return rounded;
    // Else the lattice moves from both the last setting and the rounded
    // optimum, the better kept.
    warm_result best = sweep_from(begin);
    best.evaluations += rounded.evaluations;
    if (best.cost <= stop_cost || !go_on()) return best;
    warm_result other = sweep_from(rounded.setting);
    other.evaluations += best.evaluations;
    if (better(other.cost, best.cost)) return other;
    best.evaluations = other.evaluations;
    return best;
}

frame_tracker::warm_result frame_tracker::best_of_pool(const call_context& ctx, const force_model& model,
                                                       const setting8& from, const warm_result& tracked,
                                                       double idle_cost, double stop_cost,
                                                       clock_type::time_point deadline,
                                                       const uniform_source& uniforms,
                                                       std::vector<setting8>& pool)
{
    // Each kept optimum moves on within the step around where it was, and
    // one descent from a random setting (within the kind's box alone) may
    // find another basin. (They run only where the tracked setting missed
    // the tolerance, on targets the lattice moves seldom meet: these
    // descend at once.)
    std::vector<warm_result> found{tracked};
    for (const setting8& p : pool) found.push_back(warm(ctx, model, p, p, idle_cost, stop_cost, deadline, false));
    for (int k = 0; k < (discrete_ ? settings.lattice_probes : settings.probes); ++k) {
        std::array<double, 8> u{};
        uniforms.draw(ctx, u.data(), 8);
        setting8 probe{};
        for (std::size_t e = 0; e < 8; ++e) {
            const double v = phases_ ? turn * u[e] : opt::settings.amplitude_limit * (2.0 * u[e] - 1.0);
            probe[e] = discrete_ ? (phases_ ? std::fmod(std::floor(v), turn) : std::round(v)) : v;
        }
        const double narrow = box_;
        box_ = phases_ ? turn : 2.0 * opt::settings.amplitude_limit;  // the kind's box alone
        found.push_back(warm(ctx, model, probe, probe, idle_cost, stop_cost, deadline, false));
        box_ = narrow;
    }
    // The best within the step of the last frame's setting (of equal costs
    // the nearer); the others are kept, the lowest first, one of each cost.
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (!within_step(from, found[i].setting)) continue;
        const double larger = std::max(std::abs(found[i].cost), std::abs(found[chosen].cost));
        const bool equal = std::abs(found[i].cost - found[chosen].cost) <= settings.equal_cost_relative * larger;
        if (equal ? distance(from, found[i].setting) < distance(from, found[chosen].setting)
                  : better(found[i].cost, found[chosen].cost))
            chosen = i;
    }
    warm_result out = found[chosen];
    for (const warm_result& f : found) out.evaluations += &f == &found[chosen] ? 0 : f.evaluations;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (i != chosen && std::isfinite(found[i].cost)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return found[a].cost < found[b].cost; });
    pool.clear();
    double last = out.cost;
    for (std::size_t i : order) {
        if (static_cast<int>(pool.size()) >= pool_limit()) break;
        const double larger = std::max(std::abs(found[i].cost), std::abs(last));
        if (std::abs(found[i].cost - last) <= settings.equal_cost_relative * larger) continue;
        pool.push_back(found[i].setting);
        last = found[i].cost;
    }
    return out;
}

frame_result frame_tracker::step(const call_context& ctx, const double* fx, const double* fy,
                                 const uniform_source& uniforms)
{
    const auto began = clock_type::now();
    const double limit = opts_.search.time_limit;
    const auto deadline = std::isinf(limit)
                              ? clock_type::time_point::max()
                              : began + std::chrono::duration_cast<clock_type::duration>(
                                            std::chrono::duration<double>(std::min(limit, 1e9)));
    fx_.data = const_cast<double*>(fx);
    fy_.data = const_cast<double*>(fy);
    const force_model& model = packed_->model();
    // Also checks every array against the number of beads.
    const double idle_cost = force_cost(ctx, drive_vector{}, model, opts_.search.y_offset, sites);
    const double stop_cost = std::isfinite(idle_cost) ? opts_.search.tolerance * idle_cost : -inf;
    if (fresh_stacks_ || !work_->residuals) {
        work_->residuals.emplace(model, kind_, opts_.search.amplitude, opts_.search.y_offset);
        if (discrete_) work_->mover.emplace(*work_->residuals);
        fresh_stacks_ = false;
    } else {
        work_->residuals->retarget(fx, fy, opts_.search.y_offset);
    }

    frame_result r;
    r.idle_cost = idle_cost;
    auto seconds_left = [&] {
        return std::isinf(limit) ? limit
                                 : std::chrono::duration<double>(deadline - clock_type::now()).count();
    };
    auto search = [&](const std::optional<setting8>& start) {
        opt::optimize_options o = opts_.search;
        o.start = start;
        o.time_limit = seconds_left();
        return opt::drive_optimize(ctx, model, kind_, o, uniforms);
    };
    const std::optional<setting8> start = has_previous_ ? std::optional<setting8>(previous_) : opts_.search.start;
    // Taken over only once the frame is done: an error leaves the last one's.
    std::vector<setting8> next_pool = pool_;
    if (!start) {
        const opt::optimize_result full = search(std::nullopt);
        r.setting = full.setting;
        r.cost = full.cost;
        r.evaluations = full.evaluations;
        r.searched = true;
    } else {
        const setting8& from = *start;
        warm_result w = warm(ctx, model, from, from, idle_cost, stop_cost, deadline);
        if (!(w.cost <= stop_cost) && opts_.fallback)
            w = best_of_pool(ctx, model, from, w, idle_cost, stop_cost, deadline, uniforms, next_pool);
        r.setting = w.setting;
        r.cost = w.cost;
        r.evaluations = w.evaluations;
        const bool missed = !(w.cost <= stop_cost);
        const bool worse = !has_previous_ || !std::isfinite(previous_cost_) ||
                           w.cost > opts_.fallback_factor * previous_cost_;
        if (opts_.fallback && missed && worse && seconds_left() > 0.0) {
            r.fallback = r.searched = true;
            const opt::optimize_result full = search(w.setting);
            r.evaluations += full.evaluations;
            warm_result found{full.setting, full.cost, 0};
            // Of a family of equal settings, the one nearest the last.
            const setting8 near = nearest_of_family(from, found.setting);
            if (near != found.setting) {
                const double near_cost = cost_of(ctx, model, near);
                ++r.evaluations;
                if (near_cost <= stop_cost || !(near_cost > found.cost * (1.0 + settings.equal_cost_relative)))
                    found = {near, near_cost, 0};
            }
            if (!within_step(from, found.setting)) {
                // As far towards it as the step allows, then down from there.
                const setting8 towards = towards_within_step(from, found.setting);
                found = warm(ctx, model, from, towards, idle_cost, stop_cost, clock_type::time_point::max());
                r.evaluations += found.evaluations;
                if (!within_step(from, found.setting)) found = {towards, cost_of(ctx, model, towards), 1};
            }
            const double larger = std::max(std::abs(found.cost), std::abs(w.cost));
            const bool equal = (found.cost <= stop_cost && w.cost <= stop_cost) ||
                               std::abs(found.cost - w.cost) <= settings.equal_cost_relative * larger;
            const bool keep = equal ? distance(from, found.setting) < distance(from, w.setting)
                                    : better(found.cost, w.cost);
            // The one not taken is kept beside it: its basin may become the lowest.
            const warm_result& other = keep ? w : found;
            if (next_pool.size() < static_cast<std::size_t>(pool_limit()) && std::isfinite(other.cost))
                next_pool.push_back(other.setting);
            if (keep) {
                r.setting = found.setting;
                r.cost = found.cost;
                r.fallback_kept = true;
            }
        }
    }
    r.within_tolerance = r.cost <= stop_cost;
    r.seconds = std::chrono::duration<double>(clock_type::now() - began).count();
    pool_ = std::move(next_pool);
    has_previous_ = true;
    previous_ = r.setting;
    previous_cost_ = r.cost;
    ++frames_;
    last_ = r;
    return r;
}

}  // namespace drivefit::track
