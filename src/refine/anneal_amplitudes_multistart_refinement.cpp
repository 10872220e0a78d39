#include "refine/anneal_amplitudes_multistart_refinement.hpp"

#include <cmath>

#include "anneal/anneal_amplitudes.hpp"
#include "anneal/best_start.hpp"
#include "core/packed_model.hpp"
#include "refine/fminsearchcon.hpp"
#include "refine/nan_ignoring.hpp"
#include "refine/parallel_loop.hpp"
#include "refine/polish_sites.hpp"
#include "refine/reduced_objective_constants.hpp"

namespace drivefit {

namespace {

constexpr polish_settings settings = polish_constants;
// The anneal of this search: the thread's own stream, and the y-offset of
// the reduced objective, so that both stages score the same forces.
amplitude_anneal_variant polish_variant(uniform_source draws)
{
    return amplitude_anneal_variant{draw_order::permutation_first, draws,
                                    force_cost, reduced_constants.polish_y_force_offset,
                                    &polish_positions::anneal_sites};
}

// The first of the values that is not NaN, then every later one that beats
// the running extreme strictly (better(a, b): a beats b).
template <class Better>
double extreme(const double* v, int n, Better better)
{
    int i = 0;
    while (i < n - 1 && std::isnan(v[i])) ++i;
    double e = v[i];
    for (++i; i < n; ++i)
        if (better(v[i], e)) e = v[i];
    return e;
}

}  // namespace

void run_polish_starts(const call_context& ctx, const force_model& model, team_streams& streams,
                       polish_starts& out)
{
    parallel_loop(ctx, settings.requested_threads, 0, settings.starts - 1,
                  [&](const call_context& thread_ctx, std::int32_t s) {
                      // The thread's stream drawn a block at a time for the
                      // start, and handed back however the start ends.
                      taken_stream stream(streams.of_calling_thread());
                      const amplitude_anneal_variant variant = polish_variant(stream.source());
                      double w[channel_count];
                      variant.uniforms.draw(thread_ctx, w, channel_count);
                      double x0[channel_count];
                      for (int e = 0; e < channel_count; ++e)
                          x0[e] = std::floor(settings.levels * w[e]);
                      const call_context run_ctx = nested(thread_ctx, polish_positions::run_call);
                      run_amplitude_anneal(run_ctx, variant, x0, model, out.amplitudes[s],
                                           &out.costs[s]);
                  });
}

difference_vector start_differences(const double* amplitudes)
{
    difference_vector d;
    for (int j = 0; j < difference_count; ++j) d[j] = amplitudes[j + 1] - amplitudes[j];
    // Turn the vector so that d(1) >= 0, where the refinement's bounds want
    // it. The sign of a zero would be 0 and wipe out the anneal's result;
    // such a start already lies on the bound and is kept as it is.
    const double sigma = d[0] < 0.0 ? -1.0 : 1.0;
    for (int j = 0; j < difference_count; ++j) d[j] = sigma * d[j];
    return d;
}

void amplitudes_of_differences(const difference_vector& r, double* amplitudes_out)
{
    constexpr int n = channel_count;
    const double limit = settings.amplitude_limit;
    double out[n];
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < difference_count; ++j)
            s = s + static_cast<double>(difference_basis[i + n * j]) * r[j];
        out[i] = s;
    }

    double mean = out[0];
    for (int i = 1; i < n; ++i) mean = mean + out[i];
    mean = mean / n;
    for (int i = 0; i < n; ++i) out[i] = out[i] - mean;

    // Shift rigidly into the range: up so that the least is at -10, then down
    // so that the greatest is at 10; what still lies outside is clamped.
    bool below = false;
    for (int i = 0; i < n; ++i) below = below || out[i] < -limit;
    if (below) {
        const double least = extreme(out, n, [](double a, double b) { return a < b; });
        const double shift = std::fabs(-limit - least);
        for (int i = 0; i < n; ++i) out[i] = out[i] + shift;
    }
    bool above = false;
    for (int i = 0; i < n; ++i) above = above || out[i] > limit;
    if (above) {
        const double greatest = extreme(out, n, [](double a, double b) { return a > b; });
        const double shift = std::fabs(limit - greatest);
        for (int i = 0; i < n; ++i) out[i] = out[i] - shift;
    }
    for (int i = 0; i < n; ++i)
        amplitudes_out[i] = nan_ignoring_max(nan_ignoring_min(out[i], limit), -limit);
}

void anneal_amplitudes_multistart_refinement(const call_context& ctx, polish_state& state,
                                             const force_stack* p_x, const target_vector* fx_,
                                             const force_stack* p_y,
                                             const target_vector* fy_, const double* A,
                                             const double* b, double* amplitudes_out)
{
    // An infinite coefficient gives a row no meaning for finite differences;
    // an infinite bound has one (+Inf: always held, -Inf: never).
    for (int k = 0; k < constraint_count * difference_count; ++k)
        if (std::isinf(A[k]))
            raise_error(ctx, "drivefit:invalidOption", {msg_text("A"), msg_text("free of Inf")});
    polish_starts starts;
    {
        // Packed once on this thread, read by every thread's cost evaluations.
        const packed_model packed(force_model{p_x, fx_, p_y, fy_});
        run_polish_starts(ctx, packed.model(), state.streams, starts);
    }
    const int best = best_start(starts.costs, settings.starts);

    state.model.store(ctx, p_x, fx_, p_y, fy_);

    const difference_vector d = start_differences(starts.amplitudes[best]);
    difference_vector r;
    fminsearchcon(ctx, state.model, d, settings.lower_bounds.data(), A, b, r);

    amplitudes_of_differences(r, amplitudes_out);
}

}  // namespace drivefit
