#include "optimize/drive_optimize.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "core/packed_model.hpp"
#include "core/portable_math.hpp"
#include "optimize/continuous_kicks.hpp"
#include "optimize/descent.hpp"
#include "optimize/lattice_certify.hpp"
#include "optimize/lifted_start.hpp"
#include "optimize/lattice_search.hpp"
#include "optimize/lattice_sweep.hpp"
#include "optimize/residual_model.hpp"
#include "optimize/residual_subset.hpp"
#include "optimize/start_schedule.hpp"
#include "refine/parallel_loop.hpp"

namespace drivefit::optimize {

namespace {

// Reported with errors as the place they come from, together with the path below.
constexpr const char* fn = "drive_optimize";
constexpr const char* path = "src/optimize/drive_optimize.cpp";

constexpr bounds_site array_at(const char* name, int line)
{
    return {1, -1, line, 1, name, fn, path};
}
// The four sites differ in the array's name alone; each force_cost call here passes them along.
constexpr cost_sites sites{array_at("Px", 1), array_at("Fx", 1), array_at("Py", 1),
                           array_at("Fy", 1)};

// Stops the build if the default offset in the settings and the one used by the searches drift
// apart.
static_assert(settings.default_y_offset == y_force_offset, "the searches' y offset");

constexpr const char* invalid_option = "drivefit:invalidOption";
constexpr const char* infeasible = "drivefit:infeasibleConstraints";

// a is a better cost than b: lower, and any number beats NaN.
bool better(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// A setting as the search holds it: one value a channel, or for "drives"
// the sixteen drive entries.
template <int U>
using setting_of = std::array<double, U>;

template <int U>
struct start_outcome {
    bool ran = false;
    setting_of<U> setting{};
    double cost = 0.0;
    std::int64_t evaluations = 0;
    vector_of<U> x = vector_of<U>::Zero();  // where the descent ended
    bool finished = true;  // its descent ran to the start tolerance
    bool swept = true;  // a lattice start: its rounding moved one channel at a time while the cost fell
};

// The best `limit` starts that ran, of distinct settings, best first (of
// equal costs the earlier start).
template <class Outcome>
std::vector<int> best_distinct(const std::vector<Outcome>& outcomes, int limit)
{
    std::vector<int> order;
    for (int s = 0; s < static_cast<int>(outcomes.size()); ++s)
        if (outcomes[static_cast<std::size_t>(s)].ran) order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return better(outcomes[static_cast<std::size_t>(a)].cost, outcomes[static_cast<std::size_t>(b)].cost);
    });
    std::vector<int> chosen;
    std::vector<decltype(Outcome::setting)> seen;
    for (int s : order) {
        if (static_cast<int>(chosen.size()) >= limit) break;
        const auto& setting = outcomes[static_cast<std::size_t>(s)].setting;
        if (std::find(seen.begin(), seen.end(), setting) != seen.end()) continue;
        seen.push_back(setting);
        chosen.push_back(s);
    }
    return chosen;
}

// The setting a continuous result stands for: phases wrapped into one turn.
template <int U>
setting_of<U> continuous_setting(optimize_kind kind, const vector_of<U>& x)
{
    setting_of<U> s{};
    for (int e = 0; e < U; ++e) {
        double v = x[e];
        if (kind == optimize_kind::angles) {
            const double turn = settings.phase_steps;
            v -= turn * std::floor(v / turn);
            if (v >= turn) v = 0.0;  // a tiny negative phase wraps to 16 - 0
        }
        s[static_cast<std::size_t>(e)] = v;
    }
    return s;
}

// The model the exact costs run on: packed for the fast kernels (the same
// bits as the plain arrays' kernel). A small packing costs about one exact
// cost, a large one (fresh memory every call) about ten, so a search that
// costs few settings exactly, as the lattice kinds do on reachable targets,
// packs a large model only once it has costed `plain_costs` settings on the
// plain arrays. Safe on every thread of a team.
class cost_model {
public:
    // plain_costs costs on the caller's arrays, then the packed copy; or with
    // until_packed, the caller's arrays until packed() is asked for.
    static constexpr std::int64_t until_packed = std::numeric_limits<std::int64_t>::max();
    cost_model(const force_model& plain, std::int64_t plain_costs) : plain_(plain), plain_costs_(plain_costs) {}

    const force_model& for_cost()
    {
        if (!ready_.load(std::memory_order_acquire) && costed_.fetch_add(1, std::memory_order_relaxed) < plain_costs_)
            return plain_;
        return packed();
    }
    const force_model& packed()
    {
        std::call_once(once_, [this] {
            packed_.emplace(plain_);
            ready_.store(true, std::memory_order_release);
        });
        return packed_->model();
    }

private:
    const force_model& plain_;
    const std::int64_t plain_costs_;
    std::atomic<std::int64_t> costed_{0};
    std::atomic<bool> ready_{false};
    std::once_flag once_;
    std::optional<packed_model> packed_;
};

// The boxes the bounded branch and bound over the whole lattice may bound:
// more for "levels" at few residuals, whose boxes cost least and whose
// cheaper settings lie deepest.
std::int64_t bounded_certify_budget(optimize_kind kind, int in_use)
{
    return kind == optimize_kind::levels && in_use <= settings.bounded_certify_few ? settings.bounded_certify_nodes_few
                                                                                    : settings.bounded_certify_nodes;
}

// Maps eight uniforms onto the search range. A uniform of 0.25 gives minus half the amplitude
// limit for levels and amplitudes, and a quarter of a turn for phases and angles.
vector8 start_point(optimize_kind kind, const double* uniforms)
{
    vector8 x;
    const bool amplitudes = kind == optimize_kind::levels || kind == optimize_kind::amplitudes;
    for (int e = 0; e < 8; ++e)
        x[e] = amplitudes ? settings.amplitude_limit * (2.0 * uniforms[e] - 1.0)
                          : settings.phase_steps * uniforms[e];
    return x;
}

// A start of "drives": each channel uniform over its disc (the radius
// grows as the root of a uniform so that equal areas are equally likely).
vector16 drive_start(double radius, const double* uniforms)
{
    vector16 x;
    for (int e = 0; e < 8; ++e) {
        const double r = radius * std::sqrt(uniforms[2 * e]);
        const portable::sin_cos turn = portable::sincos(2.0 * std::numbers::pi * uniforms[2 * e + 1]);
        x[e] = r * turn.cos;
        x[e + 8] = r * turn.sin;
    }
    return x;
}

template <int U>
vector_of<U> start_point(optimize_kind kind, double radius, const double* uniforms)
{
    if constexpr (U == 16) {
        (void)kind;
        return drive_start(radius, uniforms);
    } else {
        (void)radius;
        return start_point(kind, uniforms);
    }
}

// The drive vector of a search's setting.
drive_vector drive_entries(optimize_kind kind, const setting8& s, double amplitude)
{
    return drive_of(kind, s, amplitude);
}

drive_vector drive_entries(optimize_kind, const setting_of<16>& s, double) { return s; }

// A given start as the search's unknowns (the kinds of one value a channel).
vector8 as_vector(const setting8& s)
{
    vector8 x;
    for (int e = 0; e < 8; ++e) x[e] = s[static_cast<std::size_t>(e)];
    return x;
}

// A continuous setting as the search's unknowns.
template <int U>
vector_of<U> as_point(const setting_of<U>& s)
{
    vector_of<U> x;
    for (int e = 0; e < U; ++e) x[e] = s[static_cast<std::size_t>(e)];
    return x;
}

// The first start: the one given, else the lifted problem's where the kind
// has one, else the uniforms' own.
template <int U>
vector_of<U> first_start(optimize_kind kind, const optimize_options& opts, const std::optional<vector8>& lifted,
                         const double* uniforms)
{
    if constexpr (U == 8) {
        if (opts.start) return as_vector(*opts.start);
        if (lifted) return *lifted;
    }
    return start_point<U>(kind, opts.amplitude, uniforms);
}

}  // namespace

// The discrete kinds are searched on a lattice after the descent; the other two keep the descent's
// own point.
bool is_discrete(optimize_kind kind)
{
    return kind == optimize_kind::levels || kind == optimize_kind::phases;
}

bool searches_lattice(optimize_kind kind, const optimize_options& opts)
{
    return is_discrete(kind) || (kind == optimize_kind::drives && opts.phase_steps > 0);
}

const char* kind_name(optimize_kind kind)
{
    switch (kind) {
    case optimize_kind::levels: return "levels";
    case optimize_kind::amplitudes: return "amplitudes";
    case optimize_kind::phases: return "phases";
    case optimize_kind::angles: return "angles";
    case optimize_kind::drives: return "drives";
    }
    return "";
}

const char* stop_name(stop_reason why)
{
    switch (why) {
    case stop_reason::starts_done: return "starts";
    case stop_reason::tolerance_reached: return "tolerance";
    case stop_reason::time_limit: return "time_limit";
    case stop_reason::patience: return "patience";
    }
    return "";
}

drive_vector drive_of(optimize_kind kind, const setting8& setting, double amplitude)
{
    drive_vector u{};
    for (int e = 0; e < 8; ++e) {
        const double v = setting[static_cast<std::size_t>(e)];
        if (kind == optimize_kind::levels || kind == optimize_kind::amplitudes) {
            u[static_cast<std::size_t>(e)] = v;
        } else {
            const portable::sin_cos turn = portable::sincos(v * settings.radians_per_step);
            u[static_cast<std::size_t>(e)] = amplitude * turn.cos;
            u[static_cast<std::size_t>(e + 8)] = amplitude * turn.sin;
        }
    }
    return u;
}

void check_options(const call_context& ctx, optimize_kind kind, const optimize_options& o)
{
    auto fail = [&](const char* name, const char* expected) {
        raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
    };
    if (o.starts < 1) fail("starts", "a whole number of at least 1");
    if (!(o.time_limit > 0.0)) fail("time_limit", "a positive number of seconds");
    if (o.threads < 0) fail("threads", "a whole number of at least 1");
    if (!(o.tolerance >= 0.0) || std::isinf(o.tolerance)) fail("tolerance", "a finite number of at least 0");
    if (!std::isfinite(o.amplitude)) fail("amplitude", "a finite number");
    if (kind == optimize_kind::drives && !(o.amplitude > 0.0))
        fail("amplitude", "a positive number for the kind \"drives\"");
    if (!std::isfinite(o.y_offset)) fail("y_offset", "a finite number");
    if ((o.phase_steps != 0 || o.amplitude_steps != 0) && kind != optimize_kind::drives)
        fail(o.phase_steps != 0 ? "phase_steps" : "amplitude_steps", "given only for the kind \"drives\"");
    if (o.phase_steps < 0 || (o.phase_steps == 0 && o.amplitude_steps != 0))
        fail("phase_steps", "a whole number of at least 1, given together with \"amplitude_steps\"");
    if (o.amplitude_steps < 0 || (o.amplitude_steps == 0 && o.phase_steps != 0))
        fail("amplitude_steps", "a whole number of at least 1, given together with \"phase_steps\"");
    if (o.certify && !is_discrete(kind)) fail("certify", "given only for the kinds \"levels\" and \"phases\"");
    if (o.constraint_rows > 0 && kind != optimize_kind::amplitudes)
        fail("A", "given only for the kind \"amplitudes\"");
    if (o.constraint_rows < 0 || (o.constraint_rows > 0 && (!o.A || !o.b)))
        fail("A", "a matrix of seven columns with one row per entry of \"b\"");
    // A row's meaning for finite d: an infinite coefficient gives none, a
    // bound of +Inf holds for every d (the row drops out), one of -Inf for
    // none.
    const std::size_t rows = o.constraint_rows > 0 ? static_cast<std::size_t>(o.constraint_rows) : 0;
    for (std::size_t k = 0; k < 7 * rows; ++k) {
        if (std::isnan(o.A[k])) fail("A", "free of NaN");
        if (std::isinf(o.A[k])) fail("A", "free of Inf");
    }
    for (std::size_t i = 0; i < rows; ++i)
        if (std::isnan(o.b[i])) fail("b", "free of NaN");
    for (std::size_t i = 0; i < rows; ++i)
        if (o.b[i] == -std::numeric_limits<double>::infinity()) raise_error(ctx, infeasible);
    if (o.start && kind == optimize_kind::drives)
        fail("start", "given only for the kinds of one value a channel");
    if (o.start) check_start(ctx, kind, *o.start, o);
}

void check_start(const call_context& ctx, optimize_kind kind, const setting8& start, const optimize_options& o)
{
    const bool amplitudes = kind == optimize_kind::levels || kind == optimize_kind::amplitudes;
    for (double v : start) {
        if (!std::isfinite(v)) raise_error(ctx, invalid_option, {msg_text("start"), msg_text("eight finite values")});
        const bool in_box = amplitudes ? std::abs(v) <= settings.amplitude_limit
                                       : v >= 0.0 && v < settings.phase_steps;
        if (!in_box)
            raise_error(ctx, invalid_option,
                        {msg_text("start"), msg_text(amplitudes ? "a setting in [-10, 10]" : "a setting in [0, 16)")});
        if (is_discrete(kind) && v != std::floor(v))
            raise_error(ctx, invalid_option, {msg_text("start"), msg_text("a setting of whole steps")});
    }
    const std::size_t rows = o.constraint_rows > 0 ? static_cast<std::size_t>(o.constraint_rows) : 0;
    for (std::size_t i = 0; i < rows; ++i) {
        double lhs = 0.0;
        for (std::size_t j = 0; j < 7; ++j) lhs += o.A[i + rows * j] * (start[j + 1] - start[j]);
        if (lhs - o.b[i] > settings.feasibility_tolerance * (std::abs(o.b[i]) + 1.0))
            raise_error(ctx, invalid_option, {msg_text("start"), msg_text("a setting that keeps A d <= b")});
    }
}

namespace {

// The search in U unknowns: eight for the kinds of one value a channel,
// sixteen for "drives".
template <int U>
optimize_result search(const call_context& ctx, const force_model& plain, optimize_kind kind,
                       const optimize_options& opts, const uniform_source& uniform_draws)
{
    const auto began = clock_type::now();
    const auto deadline =
        std::isinf(opts.time_limit)
            ? clock_type::time_point::max()
            : began + std::chrono::duration_cast<clock_type::duration>(
                          std::chrono::duration<double>(std::min(opts.time_limit, 1e9)));
    const auto unlimited = clock_type::time_point::max();

    // The lattice the sweeps search: the kind's own, or for "drives" with
    // phase and amplitude steps the drive lattice, whose points the sweeps
    // hold as one value a channel and the search as their drive entries.
    const bool on_lattice = searches_lattice(kind, opts);
    // Exact costs on a packed copy of the stacks, made once per call: for
    // the lattices, whose sweeps cost thousands of settings, after a few
    // costs on the caller's arrays at many beads; for the continuous kinds,
    // which cost one setting a start, only once the starts on this thread
    // have not ended the search (at a hundred beads the copy costs as much as
    // a few descents, and a cost on the caller's arrays has the same bits).
    cost_model costs(plain, !on_lattice                                                      ? cost_model::until_packed
                            : !opts.certify && bead_count(plain) > settings.late_packing_beads ? settings.costs_before_packing
                                                                                                 : 0);
    const auto pack = [&] { costs.packed(); };
    const force_model& model = plain;
    // The cost of no drive scales the tolerance; it also checks every array
    // against the number of beads before anything reads them. Without a
    // finite one no cost is within the tolerance.
    const double idle_cost = force_cost(ctx, drive_vector{}, costs.for_cost(), opts.y_offset, sites);
    const double stop_cost = std::isfinite(idle_cost) ? opts.tolerance * idle_cost
                                                      : -std::numeric_limits<double>::infinity();

    const int draws_per_start = U == 16 ? settings.drive_draws_per_start : settings.draws_per_start;
    std::vector<double> uniforms(static_cast<std::size_t>(opts.starts) *
                                 static_cast<std::size_t>(draws_per_start));
    uniform_draws.draw(ctx, uniforms.data(), static_cast<int>(uniforms.size()));

    const residual_model_of<U> residuals(model, kind, opts.amplitude, opts.y_offset);
    linear_constraints_of<U> constraints;
    if constexpr (U == 8) {
        if (kind == optimize_kind::levels || kind == optimize_kind::amplitudes)
            constraints = amplitude_constraints(settings.amplitude_limit, opts.constraint_rows, opts.A, opts.b);
    } else {
        constraints.disc = opts.amplitude;
    }
    // The amplitude kinds' own first start, unless the caller gives one.
    std::optional<vector8> lifted, free_direction;
    if constexpr (U == 8) {
        if (!opts.start && (kind == optimize_kind::levels || kind == optimize_kind::amplitudes))
            if (const auto point = lifted_start(residuals, constraints)) {
                lifted = point->start;
                free_direction = point->free_direction;
            }
    }
    // A descent that gets this far below the tolerance has done its part.
    const double enough = stop_cost > 0.0 ? settings.enough_share * stop_cost : 0.0;
    const damping_rule damping{
        kind == optimize_kind::angles ? settings.initial_damping_angles : settings.initial_damping};
    // No drive is a setting of the amplitude kinds when the rows allow it,
    // and of "drives".
    const bool zero_allowed =
        (kind == optimize_kind::levels || kind == optimize_kind::amplitudes || kind == optimize_kind::drives) &&
        std::all_of(constraints.bounds.begin(), constraints.bounds.end(), [](double b) { return b >= 0.0; });

    auto cost_on = [&](const call_context& c, const setting_of<U>& s) {
        return force_cost(c, drive_entries(kind, s, opts.amplitude), costs.for_cost(), opts.y_offset, sites);
    };

    std::optional<residual_model> drive_lattice;
    if (U == 16 && on_lattice)
        drive_lattice.emplace(model, kind, opts.amplitude, opts.y_offset, opts.phase_steps, opts.amplitude_steps);
    const residual_model* lattice_model = nullptr;
    if constexpr (U == 8) lattice_model = &residuals;
    else if (drive_lattice) lattice_model = &*drive_lattice;
    auto from_lattice = [&](const setting8& point) {
        if constexpr (U == 8) {
            return point;
        } else {
            setting_of<U> u{};
            for (std::size_t e = 0; e < 8; ++e) lattice_model->channel_drive(point[e], u[e], u[e + 8]);
            return u;
        }
    };
    auto lattice_point_of = [&](const auto& x) {  // the nearest point (a point itself for U = 8)
        setting8 point{};
        if constexpr (U == 8) {
            point = round_to_lattice(kind, vector8(Eigen::Map<const vector8>(&x[0])));
        } else {
            for (std::size_t e = 0; e < 8; ++e) point[e] = lattice_model->nearest_value(x[e], x[e + 8]);
        }
        return point;
    };
    auto lattice_cost = [&](const call_context& c, const setting8& point) { return cost_on(c, from_lattice(point)); };
    auto go_on_for = [&](const call_context& c) {
        return [&c, &deadline] {
            if (interrupt_requested()) break_check(c);
            return clock_type::now() < deadline;
        };
    };

    std::vector<start_outcome<U>> outcomes(static_cast<std::size_t>(opts.starts));
    // A lattice start's rounding, moved one channel at a time while the
    // cost falls.
    auto sweep_start = [&](const call_context& c, start_outcome<U>& out) {
        const sweep_result sw =
            sweep_lattice(*lattice_model, kind, lattice_point_of(out.setting), out.cost,
                          [&](const setting8& t) { return lattice_cost(c, t); }, false, idle_cost, go_on_for(c));
        out.setting = from_lattice(sw.setting);
        out.cost = sw.cost;
        out.evaluations += sw.evaluations;
        out.swept = true;
    };
    // The first starts of a lattice search leave their roundings unswept
    // until the search goes on past them: most reachable targets are met
    // by a rounding among them, which no sweep improves on, and before
    // repeat_patience starts no patience rule can end the search. So only a
    // rounding within the tolerance ends it among them; after them they are
    // swept and the stop rules run over them in start order, as though each
    // had been swept when it ran.
    static_assert(settings.solo_starts <= settings.repeat_patience, "the solo starts are among the unswept ones");
    const std::int32_t unswept_starts = on_lattice ? std::min(opts.starts, settings.repeat_patience) : 0;
    // The phase lattice's first starts look for a rounding within the
    // tolerance: damped from the start, a relaxation from a uniform start
    // takes its first steps instead of overshooting by turns (a few in a
    // hundred fewer evaluations to the first hit, from 10 to 100 beads).
    // The starts after them, which only a
    // search beyond reach runs, begin as the others do; so do all of them
    // on models of few residuals, searched exactly around the best starts,
    // where the smaller damping lands nearer the noisy targets' best.
    const bool damped_first = kind == optimize_kind::phases && U == 8 &&
                              lattice_model->residuals_in_use() > settings.exact_residuals;
    // The amplitudes' lifted start lies in the targets' basin mostly, where
    // the model's predictions hold: its damping falls faster.
    const auto start_damping = [&](std::int32_t s) {
        if (damped_first && s < unswept_starts) return damping_rule{settings.initial_damping_phases_first};
        if (s == 0 && lifted && kind == optimize_kind::amplitudes)
            return damping_rule{damping.initial, settings.damping_least_fall_lifted};
        return damping;
    };
    // They descend only as far as a rounding needs: a descent that has
    // stopped falling fast has settled in its basin (a wrong one, mostly,
    // whose last steps creep), and its rounding is where the finished
    // descent's would be. A search that goes on past them finishes them
    // before their sweeps, so that a target beyond reach meets the points
    // a whole descent would.
    const auto start_tolerance = [&](std::int32_t s) {
        return damped_first && s < unswept_starts ? settings.start_decrease_tolerance_phases_first
                                                  : settings.start_decrease_tolerance;
    };
    auto finish_start = [&](const call_context& c, start_outcome<U>& out) {
        if (out.finished) return;
        const auto d = descend(c, residuals, constraints, out.x, settings.start_decrease_tolerance, deadline, enough,
                               damping);
        out.finished = true;
        out.x = d.x;
        const setting8 rounded = lattice_point_of(d.x);
        out.setting = from_lattice(rounded);
        out.cost = lattice_cost(c, rounded);
        out.evaluations += d.evaluations + 1;
        out.swept = out.cost <= stop_cost;
    };
    auto run_start = [&](const call_context& c, std::int32_t s) {
        start_outcome<U>& out = outcomes[static_cast<std::size_t>(s)];
        if (interrupt_requested()) break_check(c);
        // The first start always completes its descent, whatever the limit.
        const auto limit = s == 0 ? unlimited : deadline;
        if (clock_type::now() >= limit) return;
        const bool given = s == 0 && opts.start.has_value();
        const double* own = &uniforms[static_cast<std::size_t>(s) * draws_per_start];
        vector_of<U> x = s == 0 ? first_start<U>(kind, opts, lifted, own) : start_point<U>(kind, opts.amplitude, own);
        if (!make_feasible(c, constraints, x, limit)) return;
        std::int64_t evaluations = 0;
        if constexpr (U == 8) {
            // The lifted start near the box's faces may descend onto them;
            // without the box it finds the setting the forms cannot tell
            // from others along the free direction, which then moves it in.
            if (s == 0 && lifted && free_direction && constraints.box > 0.0) {
                const auto loose = descend(c, residuals, linear_constraints{}, x, settings.start_decrease_tolerance,
                                           limit, enough, start_damping(s));
                evaluations = loose.evaluations;
                x = along_into_box(loose.x, *free_direction, constraints.box);
                if (!make_feasible(c, constraints, x, limit)) return;
            }
        }
        // A given lattice setting is swept from where it is.
        const auto d = given && is_discrete(kind)
                           ? descent_result_of<U>{x, 0.0, 0}
                           : descend(c, residuals, constraints, x, start_tolerance(s), limit, enough,
                                     start_damping(s));
        out.finished = given || start_tolerance(s) == settings.start_decrease_tolerance;
        out.evaluations = evaluations + d.evaluations;
        out.x = d.x;
        if (on_lattice) {
            // A rounding within the tolerance ends the search as it is; one
            // among the first random starts is swept only if the search goes
            // on past them (a given start at once: it is the caller's guess).
            const setting8 rounded = lattice_point_of(d.x);
            out.setting = from_lattice(rounded);
            out.cost = lattice_cost(c, rounded);
            out.evaluations += 1;
            out.ran = true;
            out.swept = out.cost <= stop_cost;
            if (!out.swept && (s >= unswept_starts || given)) sweep_start(c, out);
            return;
        }
        out.setting = continuous_setting<U>(kind, d.x);
        out.cost = cost_on(c, out.setting);
        out.evaluations += 1;
        out.ran = true;
    };

    // "angles", "phases" and continuous "drives" on many residuals screen
    // their first starts on a subset: a start meets the tolerance only where
    // its descent there does and then, on the whole model, its rounding
    // ("phases") or a descent from its end. A given lattice start is swept
    // as it is, unscreened.
    std::optional<residual_subset_of<U>> subset;
    const bool screens = (kind == optimize_kind::angles || (kind == optimize_kind::phases && !opts.start) ||
                          (kind == optimize_kind::drives && !on_lattice)) &&
                         stop_cost > 0.0;
    if (screens) subset = screening_subset(residuals, opts.tolerance);
    std::int64_t screen_evaluations = 0;
    auto screen_start = [&](std::int32_t s) {
        if (interrupt_requested()) break_check(ctx);
        const double* own = &uniforms[static_cast<std::size_t>(s) * draws_per_start];
        vector_of<U> x = s == 0 ? first_start<U>(kind, opts, lifted, own) : start_point<U>(kind, opts.amplitude, own);
        if (!make_feasible(ctx, constraints, x, deadline)) return false;
        const auto rough = descend(ctx, subset->model, constraints, x, settings.screen_decrease_tolerance, deadline,
                                   settings.enough_share * subset->stop_cost, start_damping(s));
        screen_evaluations += rough.evaluations;
        start_outcome<U>& out = outcomes[static_cast<std::size_t>(s)];
        if constexpr (U == 8) {
            if (on_lattice) {
                const setting8 rounded = lattice_point_of(rough.x);
                residual_scratch_of<U> scratch;
                if (!(subset->model.cost_at(as_vector(rounded), scratch) <= subset->stop_cost)) return false;
                out.setting = rounded;
                out.cost = lattice_cost(ctx, rounded);
                out.x = rough.x;
                screen_evaluations += 2;
                out.ran = out.cost <= stop_cost;
                return out.ran;
            }
        }
        if (!(rough.cost <= subset->stop_cost)) return false;
        // From near the targets' setting, mostly: the small damping, not the angles' larger one.
        const auto d = descend(ctx, residuals, constraints, rough.x, settings.start_decrease_tolerance, deadline,
                               enough, damping_rule{settings.initial_damping});
        out.setting = continuous_setting<U>(kind, d.x);
        out.cost = cost_on(ctx, out.setting);
        out.x = d.x;
        screen_evaluations += d.evaluations + 1;
        out.ran = out.cost <= stop_cost;
        return out.ran;
    };

    optimize_result result;
    // Kicks from the best continuous setting, whose random choices follow
    // from the starts' uniforms.
    const auto kick_best = [&](setting_of<U>& best_setting, double& best_cost) {
        const kick_problem<U> problem{
            residuals, constraints,
            [&](const double* u) { return start_point<U>(kind, opts.amplitude, u); }, draws_per_start,
            [&](const vector_of<U>& x) { return as_point<U>(continuous_setting<U>(kind, x)); },
            [&](const call_context& c, const vector_of<U>& x) { return cost_on(c, continuous_setting<U>(kind, x)); }};
        const vector_of<U> x = as_point<U>(best_setting);
        const std::uint64_t seed =
            std::bit_cast<std::uint64_t>(uniforms[0]) ^ (static_cast<std::uint64_t>(opts.starts) << 32);
        kicked_point<U> kicked = kick_continuous<U>(ctx, problem, {x, best_cost, 0}, stop_cost, seed, {}, deadline);
        result.evaluations += kicked.evaluations;
        // Few residuals: descents are cheap, so fresh ones follow, each its
        // own start from the kicks' generator; many where the best is near
        // the targets, mostly a wrong basin beside the right one, which
        // neither kicks nor a move of one or two channels leaves (rank-one
        // forms: a basin for each choice of the residuals' signs).
        if constexpr (U == 8) {
            if (!(kicked.cost <= stop_cost) && residuals.residuals_in_use() <= settings.fresh_residuals) {
                const int patience = kicked.cost <= settings.fresh_near_share * idle_cost
                                         ? settings.fresh_patience_near
                                         : settings.fresh_patience;
                const kicked_point<U> fresh =
                    kick_continuous<U>(ctx, problem, kicked, stop_cost, ~seed, {1.0, 1, patience}, deadline);
                result.evaluations += fresh.evaluations;
                if (better(fresh.cost, kicked.cost)) kicked = fresh;
            }
        }
        if (better(kicked.cost, best_cost)) {
            best_setting = continuous_setting<U>(kind, kicked.x);
            best_cost = kicked.cost;
        }
    };
    auto best_of = [&](std::int32_t last) {
        int best = -1;
        for (int s = 0; s <= last; ++s) {
            const start_outcome<U>& o = outcomes[static_cast<std::size_t>(s)];
            if (o.ran && (best < 0 || better(o.cost, outcomes[static_cast<std::size_t>(best)].cost))) best = s;
        }
        return best;
    };
    // The stop rules, start by start in start order.
    stop_reason stopped = stop_reason::starts_done;
    double best_cost = std::numeric_limits<double>::quiet_NaN();
    std::int32_t last_gain = -1;  // the last start that lowered the best cost
    int repeats = 0;              // starts that ended at the best cost since
    const auto same_cost = [](double a, double b) { return std::abs(a - b) <= settings.patience_gain * std::abs(b); };
    // With clock false the time is not looked at (the starts looked at ran).
    const auto stop_after = [&](std::int32_t last, bool clock = true) {
        const std::int32_t first = std::max(0, last - settings.round_size + 1);
        for (std::int32_t s = first; s <= last; ++s) {
            const start_outcome<U>& o = outcomes[static_cast<std::size_t>(s)];
            if (!o.ran) continue;
            if (std::isnan(best_cost) ? !std::isnan(o.cost)
                                      : o.cost < best_cost - settings.patience_gain * std::abs(best_cost)) {
                last_gain = s;
                repeats = 1;
            } else if (same_cost(o.cost, best_cost)) {
                ++repeats;
            }
            if (better(o.cost, best_cost)) best_cost = o.cost;
        }
        const std::int32_t idle_starts = last - last_gain;
        const bool patience_over =
            (repeats >= settings.best_repeats && idle_starts >= settings.repeat_patience) ||
            (repeats >= 2 && idle_starts >= settings.start_patience);
        if (best_cost <= stop_cost) stopped = stop_reason::tolerance_reached;
        else if (clock && clock_type::now() >= deadline) stopped = stop_reason::time_limit;
        else if (opts.tolerance > 0.0 && patience_over && last + 1 < opts.starts)
            stopped = stop_reason::patience;
        return stopped != stop_reason::starts_done;
    };
    // The first rounds on the calling thread, timed; the rest, unless those
    // ended the search, on the team the caller names or, by default, one as
    // large as the rest is worth at the solo starts' pace and at most half
    // the processors: a team of all of them waits, on a shared machine, for
    // whichever thread the system runs last. Which starts count depends on
    // the stop rules alone, so the team changes no result.
    // Among the unswept starts: a rounding within the tolerance, or the time.
    const auto stop_unswept = [&](std::int32_t last) {
        for (std::int32_t s = std::max(0, last - settings.round_size + 1); s <= last; ++s)
            if (outcomes[static_cast<std::size_t>(s)].ran && outcomes[static_cast<std::size_t>(s)].cost <= stop_cost)
                stopped = stop_reason::tolerance_reached;
        if (stopped == stop_reason::starts_done && clock_type::now() >= deadline) stopped = stop_reason::time_limit;
        return stopped != stop_reason::starts_done;
    };
    const auto stop_rule = [&](std::int32_t last) {
        return last < unswept_starts ? stop_unswept(last) : stop_after(last);
    };
    // The screen first, in start order; where no screened start meets the
    // tolerance, the starts run as without it (the solo starts, timed after
    // it, size the team as they would).
    std::int32_t screened_hit = -1;
    for (std::int32_t s = 0; subset && s < std::min(opts.starts, settings.screened_starts) &&
                             screened_hit < 0 && clock_type::now() < deadline;
         ++s)
        if (screen_start(s)) screened_hit = s;
    if (screened_hit >= 0) stopped = stop_reason::tolerance_reached;
    const std::int32_t solo =
        std::min(opts.starts, std::max(1, settings.solo_starts / settings.round_size) * settings.round_size);
    const auto solo_began = clock_type::now();
    // These rounds run on this thread alone, so the packing may come here,
    // before the team's.
    const auto solo_stop_rule = [&](std::int32_t last) {
        const bool stop = stop_rule(last);
        if (!stop && last + 1 == solo) pack();
        return stop;
    };
    std::int32_t kept = screened_hit >= 0
                            ? screened_hit + 1
                            : run_starts(ctx, 1, solo, settings.round_size, run_start, solo_stop_rule, solo);
    const double solo_seconds = std::chrono::duration<double>(clock_type::now() - solo_began).count();
    const int named = std::max(1, std::min(opts.threads, max_team_size()));
    // Half the processors (asked only when a team may start).
    const auto share = [] { return std::max(1, std::min(processor_count() / 2, max_team_size())); };
    int threads = opts.threads > 0 ? named : 1;
    if (stopped == stop_reason::starts_done && solo < opts.starts) {
        // The rest, as many starts as patience gives unreachable targets at
        // the least: a search that ends sooner would leave a larger team
        // waiting to start and its starts in flight.
        const double rest_seconds =
            solo_seconds / solo * std::min(opts.starts - solo, settings.repeat_patience);
        threads = opts.threads > 0 ? named
                                   : static_cast<int>(std::clamp(std::floor(rest_seconds / settings.seconds_per_thread),
                                                                 1.0, static_cast<double>(share())));
    }
    // Starts first ... end - 1 on the team.
    const auto run_on_team = [&](std::int32_t first, std::int32_t end) {
        if (stopped != stop_reason::starts_done || first >= end) return;
        kept = first + run_starts(
                           ctx, threads, end - first, settings.round_size,
                           [&](const call_context& c, std::int32_t s) { run_start(c, first + s); },
                           [&](std::int32_t last) { return stop_rule(first + last); });
    };
    run_on_team(solo, unswept_starts);
    if (stopped == stop_reason::starts_done && unswept_starts > 0) {
        // The search goes on: the unswept starts finished and swept, and
        // the stop rules run over them in start order.
        parallel_loop(ctx, std::max(1, std::min(threads, unswept_starts)), 0, unswept_starts - 1,
                      [&](const call_context& c, std::int32_t s) {
                          start_outcome<U>& o = outcomes[static_cast<std::size_t>(s)];
                          if (o.ran) finish_start(c, o);
                          if (o.ran && !o.swept) sweep_start(c, o);
                      });
        // Every one of them ran: a time limit passed by now keeps them all.
        for (std::int32_t last = settings.round_size - 1; last < unswept_starts; last += settings.round_size)
            if (stop_after(last, false)) {
                kept = last + 1;
                break;
            }
        if (stopped == stop_reason::starts_done && clock_type::now() >= deadline) stopped = stop_reason::time_limit;
    }
    run_on_team(std::max(solo, unswept_starts), opts.starts);
    result.threads = threads;
    // Starts beyond the one that stopped the search do not count, run or not.
    for (std::int32_t s = kept; s < opts.starts; ++s) outcomes[static_cast<std::size_t>(s)].ran = false;
    for (const start_outcome<U>& o : outcomes)
        if (o.ran) {
            ++result.starts_run;
            result.evaluations += o.evaluations;
        }
    result.starts_run += std::max(screened_hit, 0);  // the screened starts before the one that met the tolerance
    result.evaluations += screen_evaluations;
    result.why = stopped;
    if (result.why == stop_reason::starts_done && result.starts_run < opts.starts && clock_type::now() >= deadline)
        result.why = stop_reason::time_limit;
    int best = best_of(opts.starts - 1);
    if (best < 0) {
        if (result.why != stop_reason::time_limit) raise_error(ctx, infeasible);
        // Not even one start ran: the drive the search would have begun with.
        vector_of<U> x = first_start<U>(kind, opts, lifted, uniforms.data());
        make_feasible(ctx, constraints, x, unlimited);
        outcomes[0].setting = on_lattice ? from_lattice(lattice_point_of(x)) : continuous_setting<U>(kind, x);
        outcomes[0].cost = cost_on(ctx, outcomes[0].setting);
        best = 0;
    }
    setting_of<U> best_setting = outcomes[static_cast<std::size_t>(best)].setting;
    result.cost = outcomes[static_cast<std::size_t>(best)].cost;
    const bool within = result.cost <= stop_cost;

    if (!on_lattice) {
        // The best few distinct starts, each descended to the end; a start
        // keeps the end of its loose descent where that costs less exactly.
        // A setting within the tolerance needs nothing more, nor one whose
        // time is up.
        if (!within && clock_type::now() < deadline) pack();
        for (int s : best_distinct(outcomes, within ? 0 : settings.candidates_polished)) {
            const start_outcome<U>& o = outcomes[static_cast<std::size_t>(s)];
            const auto d = descend(ctx, residuals, constraints, o.x, settings.polish_decrease_tolerance, deadline, 0.0,
                                   damping);
            result.evaluations += d.evaluations + 1;
            const setting_of<U> setting = continuous_setting<U>(kind, d.x);
            const double c = cost_on(ctx, setting);
            const bool polished = better(c, o.cost);
            if (better(polished ? c : o.cost, result.cost)) {
                best_setting = polished ? setting : o.setting;
                result.cost = polished ? c : o.cost;
            }
        }
        if (!(result.cost <= stop_cost)) kick_best(best_setting, result.cost);
    } else {
        const residual_model& residuals = *lattice_model;
        // The best few distinct lattice points, each taken down by both sweeps
        // on a thread of its own. A setting within the tolerance is the
        // answer as it is: no neighbour costs less than the tolerance below
        // it, so it is a local optimum to the tolerance without a sweep.
        sweep_result found{lattice_point_of(best_setting), result.cost, 0, within};
        if (!within) {
            std::vector<int> candidates = best_distinct(outcomes, settings.candidates_swept);
            std::vector<sweep_result> swept(candidates.size());
            const int sweepers = std::max(1, std::min(threads, static_cast<int>(candidates.size())));
            parallel_loop(ctx, sweepers, 0, static_cast<std::int32_t>(candidates.size()) - 1,
                          [&](const call_context& c, std::int32_t j) {
                              const start_outcome<U>& o =
                                  outcomes[static_cast<std::size_t>(candidates[static_cast<std::size_t>(j)])];
                              swept[static_cast<std::size_t>(j)] = sweep_lattice(
                                  residuals, kind, lattice_point_of(o.setting), o.cost,
                                  [&](const setting8& t) { return lattice_cost(c, t); }, true, idle_cost,
                                  go_on_for(c));
                          });
            for (std::size_t j = 0; j < swept.size(); ++j) {
                result.evaluations += swept[j].evaluations;
                if (j == 0 || better(swept[j].cost, found.cost)) found = swept[j];
            }
        }
        const int in_use = residuals.residuals_in_use();
        const auto exact_search_from = [&](const sweep_result& from, int radius, double cut_above, std::int64_t budget,
                                           bool modulo_shift) {
            const exact_search_result exact = search_lattice_exactly(
                residuals, kind, from, [&](const setting8& t) { return lattice_cost(ctx, t); }, radius, stop_cost,
                cut_above, budget, go_on_for(ctx), modulo_shift);
            result.evaluations += exact.evaluations;
            const bool lower = exact.cost < found.cost;
            if (lower) {
                // Swept, so that the setting is a verified local optimum.
                found = sweep_lattice(residuals, kind, exact.setting, exact.cost,
                                      [&](const setting8& t) { return lattice_cost(ctx, t); }, true, idle_cost,
                                      go_on_for(ctx));
                result.evaluations += found.evaluations;
                found.evaluations = 0;
            }
            return std::pair{lower, exact.proven};
        };
        const auto exact_search = [&](int radius, double cut_above, std::int64_t budget, bool modulo_shift = false) {
            return exact_search_from(found, radius, cut_above, budget, modulo_shift);
        };
        constexpr int whole = std::numeric_limits<int>::max() / 4;
        const double no_cut = std::numeric_limits<double>::infinity();
        // Few residuals: the best setting within a step of the best in
        // every channel, again from each one found; then, up to five beads,
        // whether any setting meets the tolerance, by a search that cuts
        // every branch above it (soon done where none does). Both on the
        // lattices of one value a channel.
        bool out_of_reach = false;  // no setting meets a tolerance above 0
        if (U == 8 && in_use <= settings.exact_residuals)
            while (!(found.cost <= stop_cost) &&
                   exact_search(settings.exact_window, no_cut, settings.exact_node_budget).first) {
            }
        if (U == 8 && in_use <= settings.meet_residuals && !(found.cost <= stop_cost)) {
            bool none = exact_search(whole, stop_cost,
                                     kind == optimize_kind::levels ? settings.meet_node_budget_levels
                                                                   : settings.meet_node_budget_phases)
                            .second;
            // Where the last channels are solved, the whole lattice (or
            // one setting of each class of shifts, for forms blind to
            // them), unless the first search settled it.
            if (!none && !(found.cost <= stop_cost) && solves_last_channels(kind, in_use))
                none = exact_search(whole, stop_cost, settings.meet_node_budget_levels_solved, true).second;
            out_of_reach = none && !(found.cost <= stop_cost) && opts.tolerance > 0.0;
        }
        // Two residuals in use (one bead): the lattice points near the
        // lowest cost lie far apart, beyond the sweeps' moves and mostly the
        // kicks'. The lowest cost over the first branches of the whole
        // lattice, from no cost at all and about a point that follows from
        // the model alone (the levels' lifted start, else the lattice's
        // middle), so that every call on the model searches the same
        // branches whatever its starts found.
        if (U == 8 && in_use == 2 && !(found.cost <= stop_cost)) {
            sweep_result centre{setting8{}, std::numeric_limits<double>::infinity(), 0, false};
            if (kind == optimize_kind::levels && lifted)
                for (int e = 0; e < 8; ++e)
                    centre.setting[static_cast<std::size_t>(e)] =
                        std::clamp(std::round((*lifted)[e]), -settings.amplitude_limit, settings.amplitude_limit);
            exact_search_from(centre, whole, no_cut,
                              kind == optimize_kind::levels ? settings.two_residual_node_budget_levels
                                                            : settings.two_residual_node_budget_phases,
                              false);
        }
        // Beyond one- and two-channel moves: kicks from the best, whose
        // random choices follow from the starts' uniforms. Fewer residuals
        // than channels leave optima on a manifold whose lattice points the
        // roundings seldom reach: many kicks there, unless no setting meets
        // the tolerance (at tolerance 0, which runs every start, many all
        // the same).
        if (!(found.cost <= stop_cost)) {
            const std::uint64_t seed = std::bit_cast<std::uint64_t>(uniforms[0]) ^
                                       (static_cast<std::uint64_t>(opts.starts) << 32);
            const std::int64_t before = found.evaluations;
            const bool many = residuals.residual_count() < settings.few_residuals && !out_of_reach;
            const int patience = !many ? settings.kick_patience
                                 : residuals.residual_count() <= 2 ? settings.kick_patience_two_residuals
                                                                   : settings.kick_patience_few_residuals;
            found = kick_lattice(residuals, kind, found, [&](const setting8& t) { return lattice_cost(ctx, t); },
                                 idle_cost, stop_cost, seed, patience, go_on_for(ctx));
            result.evaluations += found.evaluations - before;
        }
        // Few residuals in use: the whole lattice's branch and bound from the
        // best as the cost to beat, on this thread for a node budget, so that
        // the boxes it reaches follow from the model and that cost alone. Its
        // tight enclosures reach lattice points three or more channels away.
        // Phase forms blind to a common turn (the example's physics) are
        // searched modulo the turn: the first acting channel at one value.
        if (U == 8 && in_use <= settings.bounded_certify_residuals && !(found.cost <= stop_cost)) {
            const std::int64_t budget = bounded_certify_budget(kind, in_use);
            const certify_result lower = certify_lattice(
                ctx, costs.packed(), residuals, kind, found.setting, found.cost, stop_cost, 1,
                [&](const call_context& c, const setting8& t) { return lattice_cost(c, t); }, deadline, budget, true);
            result.evaluations += lower.evaluations;
            if (lower.cost < found.cost) {
                found = sweep_lattice(residuals, kind, lower.setting, lower.cost,
                                      [&](const setting8& t) { return lattice_cost(ctx, t); }, true, idle_cost,
                                      go_on_for(ctx));
                result.evaluations += found.evaluations;
                found.evaluations = 0;
            }
        }
        best_setting = from_lattice(found.setting);
        result.cost = found.cost;
        result.local_optimum = found.local_optimum;
    }
    // No drive at all, where it is a setting, when nothing found costs less.
    if (zero_allowed && better(idle_cost, result.cost)) {
        best_setting = setting_of<U>{};
        result.cost = idle_cost;
        result.local_optimum = false;
    }
    if constexpr (U == 8) {
        if (opts.certify) {
            // The proof, or a cheaper setting, over the whole lattice, on the
            // team the caller names or half the processors.
            const certify_result proof = certify_lattice(
                ctx, costs.packed(), residuals, kind, best_setting, result.cost, stop_cost, opts.threads > 0 ? named : share(),
                [&](const call_context& c, const setting8& t) { return cost_on(c, t); }, deadline);
            // The cheapest setting of all is a local optimum too.
            if (proof.setting != best_setting) result.local_optimum = false;
            if (proof.certified && proof.lower_bound == proof.cost) result.local_optimum = true;
            best_setting = proof.setting;
            result.cost = proof.cost;
            result.certified = proof.certified;
            result.lower_bound = proof.lower_bound;
            result.nodes = proof.nodes;
            result.evaluations += proof.evaluations;
        }
    }
    if (result.cost <= stop_cost) result.why = stop_reason::tolerance_reached;
    if (clock_type::now() >= deadline) {
        result.why = stop_reason::time_limit;
        result.certified = result.certified && result.cost <= stop_cost;
    }
    result.seconds = std::chrono::duration<double>(clock_type::now() - began).count();
    if constexpr (U == 16) {
        for (std::size_t e = 0; e < 8; ++e) result.drive[e] = {best_setting[e], best_setting[e + 8]};
    } else {
        result.setting = best_setting;
    }
    return result;
}

}  // namespace

optimize_result drive_optimize(const call_context& ctx, const force_model& model, optimize_kind kind,
                               const optimize_options& opts, const uniform_source& uniform_draws)
{
    check_options(ctx, kind, opts);
    return kind == optimize_kind::drives ? search<16>(ctx, model, kind, opts, uniform_draws)
                                         : search<8>(ctx, model, kind, opts, uniform_draws);
}

}  // namespace drivefit::optimize
