#include "refine/fminsearch.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/randperm.hpp"
#include "refine/lane_pair.hpp"
#include "refine/nan_ignoring.hpp"
#include "refine/simplex_settings.hpp"

namespace drivefit {

namespace {

constexpr simplex_settings settings = simplex_constants;

// The trial points along the line from the worst vertex through the
// centroid of the others: p = a xbar - b worst.
constexpr double reflect_centroid = 1.0 + settings.reflection;
constexpr double reflect_worst = settings.reflection;
constexpr double expand_centroid = 1.0 + settings.reflection * settings.expansion;
constexpr double expand_worst = settings.reflection * settings.expansion;
constexpr double outside_centroid = 1.0 + settings.contraction * settings.reflection;
constexpr double outside_worst = settings.contraction * settings.reflection;
constexpr double inside_centroid = 1.0 - settings.contraction;
constexpr double inside_worst = settings.contraction;

struct search {
    const call_context& ctx;
    const simplex_objective& objective;

    double value_at(const simplex_point& p) const { return objective.evaluate(ctx, p, objective.data); }
};

// Both spreads small enough: the function values around the best one, then
// the vertices around the best vertex. A spread is the largest difference
// that is not NaN (from 0), so it is within its tolerance when no
// difference exceeds it: the first one that does ends the test.
bool converged(const simplex_matrix& simplex, const vertex_values& f, const vertex_order& order)
{
    const int best = order[0];
    const double ftol = nan_ignoring_max(
        settings.function_tolerance, 10.0 * float_spacing(10.0 * float_spacing(std::fabs(f[best]))));
    for (int k = 1; k < vertex_count; ++k)
        if (std::fabs(f[best] - f[order[k]]) > ftol) return false;

    const simplex_point& b = simplex[best];
    double largest = b[0];
    for (int i = 1; i < simplex_dimension; ++i) largest = nan_ignoring_max(largest, b[i]);
    const double xtol =
        nan_ignoring_max(settings.vertex_tolerance, 10.0 * float_spacing(std::fabs(largest)));
    for (int k = 1; k < vertex_count; ++k)
        for (int i = 0; i < simplex_dimension; ++i)
            if (std::fabs(b[i] - simplex[order[k]][i]) > xtol) return false;
    return true;
}

simplex_point along_line(const simplex_point& xbar, double a, const simplex_point& worst, double b)
{
    simplex_point p;
    for (int i = 0; i < simplex_dimension; ++i) p[i] = a * xbar[i] - b * worst[i];
    return p;
}

simplex_point inside_point(const simplex_point& xbar, const simplex_point& worst)
{
    simplex_point p;
    for (int i = 0; i < simplex_dimension; ++i)
        p[i] = inside_worst * worst[i] + inside_centroid * xbar[i];
    return p;
}

}  // namespace

simplex_point centroid_of_best(const simplex_matrix& simplex, const vertex_order& order)
{
    // Each coordinate summed over the vertices in order, starting with the
    // best; the coordinates side by side in vector lanes, the odd one alone.
    constexpr int pairs = simplex_dimension / 2;
    constexpr int last = simplex_dimension - 1;
    static_assert(simplex_dimension == 2 * pairs + 1);
    lane_pair sums[pairs];
    for (int p = 0; p < pairs; ++p) sums[p] = load_pair(simplex[order[0]].data() + 2 * p);
    double sum_last = simplex[order[0]][last];
    for (int k = 1; k < simplex_dimension; ++k) {
        const simplex_point& v = simplex[order[k]];
        for (int p = 0; p < pairs; ++p) sums[p] = sums[p] + load_pair(v.data() + 2 * p);
        sum_last = sum_last + v[last];
    }
    const double count = static_cast<double>(simplex_dimension);
    simplex_point xbar;
    for (int p = 0; p < pairs; ++p) store_pair(xbar.data() + 2 * p, sums[p] / splat(count));
    xbar[last] = sum_last / count;
    return xbar;
}

// The straightforward centroid, the reference of the one above.
simplex_point centroid_of_best_reference(const simplex_matrix& simplex, const vertex_order& order)
{
    simplex_point xbar;
    for (int i = 0; i < simplex_dimension; ++i) {
        double sum = simplex[order[0]][i];
        for (int k = 1; k < simplex_dimension; ++k) sum = sum + simplex[order[k]][i];
        xbar[i] = sum / static_cast<double>(simplex_dimension);
    }
    return xbar;
}

double float_spacing(double v)
{
    // From the bit pattern: |v| = f 2^e with 0.5 <= f < 1 has the biased
    // exponent e + 1022, and 2^(e - 53) is a normal double from a biased
    // exponent of 53 on, below that the subnormal 2^(biased - 1) x 2^-1074.
    const double a = std::fabs(v);
    if (std::isinf(a) || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    if (a <= std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
    const std::uint64_t biased = std::bit_cast<std::uint64_t>(a) >> 52;
    const std::uint64_t spacing = biased >= 53 ? (biased - 52) << 52 : std::uint64_t{1} << (biased - 1);
    return std::bit_cast<double>(spacing);
}

double float_spacing_reference(double v)
{
    const double a = std::fabs(v);
    if (std::isinf(a) || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    if (a <= std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
    int e = 0;
    (void)std::frexp(a, &e);
    return std::ldexp(1.0, e - 53);
}

vertex_order sort_vertices(const vertex_values& values)
{
    const permutation p = randperm(values.data());
    vertex_order order;
    for (int k = 0; k < vertex_count; ++k) order[k] = static_cast<std::int8_t>(p[k] - 1);
    return order;
}

void settle_last_vertex(vertex_order& order, const vertex_values& values)
{
    for (int k = vertex_count - 2; k >= 0; --k)
        if (values[order[k]] > values[order[k + 1]]) std::swap(order[k], order[k + 1]);
}

void resort_vertices(vertex_order& order, const vertex_values& values)
{
    vertex_values in_order;
    for (int k = 0; k < vertex_count; ++k) in_order[k] = values[order[k]];
    const vertex_order by_value = sort_vertices(in_order);
    const vertex_order old = order;
    for (int k = 0; k < vertex_count; ++k) order[k] = old[by_value[k]];
}

double fminsearch(const call_context& ctx, simplex_point& x, const simplex_objective& objective)
{
    const search s{ctx, objective};
    simplex_matrix simplex;
    vertex_values f;

    // Start: x and, for each coordinate, x with that coordinate stepped.
    for (auto& column : simplex) column = x;
    f[0] = s.value_at(x);
    for (int j = 0; j < simplex_dimension; ++j) {
        simplex_point y = x;
        y[j] = x[j] != 0.0 ? settings.start_scale * x[j] : settings.zero_start_step;
        simplex[j + 1] = y;
        f[j + 1] = s.value_at(y);
    }
    vertex_order order = sort_vertices(f);
    std::int32_t evaluations = vertex_count;
    std::int32_t iterations = 1;

    while (evaluations < settings.max_evaluations && iterations < settings.max_iterations) {
        if (converged(simplex, f, order)) break;
        const int best = order[0];
        const int second_worst = order[simplex_dimension - 1];
        const int worst = order[simplex_dimension];
        const simplex_point xbar = centroid_of_best(simplex, order);

        const simplex_point xr = along_line(xbar, reflect_centroid, simplex[worst], reflect_worst);
        const double fr = s.value_at(xr);
        ++evaluations;

        bool accepted = true;
        simplex_point p;
        double fp = 0.0;
        if (fr < f[best]) {
            const simplex_point xe = along_line(xbar, expand_centroid, simplex[worst], expand_worst);
            const double fe = s.value_at(xe);
            ++evaluations;
            if (fe < fr) {
                p = xe;
                fp = fe;
            } else {
                p = xr;
                fp = fr;
            }
        } else if (fr < f[second_worst]) {
            p = xr;
            fp = fr;
        } else if (fr < f[worst]) {
            const simplex_point xc = along_line(xbar, outside_centroid, simplex[worst], outside_worst);
            const double fc = s.value_at(xc);
            ++evaluations;
            accepted = fc <= fr;
            p = xc;
            fp = fc;
        } else {
            // Also where fr is NaN: every comparison above failed.
            const simplex_point xcc = inside_point(xbar, simplex[worst]);
            const double fcc = s.value_at(xcc);
            ++evaluations;
            accepted = fcc < f[worst];
            p = xcc;
            fp = fcc;
        }

        if (accepted) {
            simplex[worst] = p;
            f[worst] = fp;
            settle_last_vertex(order, f);
        } else {
            // Shrink every vertex but the best halfway towards it.
            const simplex_point& b = simplex[best];
            for (int k = 1; k < vertex_count; ++k) {
                simplex_point& c = simplex[order[k]];
                for (int i = 0; i < simplex_dimension; ++i)
                    c[i] = (c[i] - b[i]) * settings.shrink + b[i];
                f[order[k]] = s.value_at(c);
            }
            evaluations += simplex_dimension;
            resort_vertices(order, f);
        }
        ++iterations;
    }

    x = simplex[order[0]];
    return f[order[0]];
}

}  // namespace drivefit
