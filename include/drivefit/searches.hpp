// drivefit for C++ programs: the searches of the plug-ins on plain vectors,
// run through the standalone host.
//
// Every search draws its uniforms from the MT19937 stream it is handed and
// advances it, exactly as the plug-ins draw from rand's stream: the same
// stream state gives the same bits. Searches share no state, so searches on
// different threads with streams of their own give the bits they give one
// after the other. Every failure is a drivefit::host_error carrying the
// identifier the plug-in would raise (e.g. "drivefit:indexOutOfBounds");
// nothing is left half-done, and the next call works.
#pragma once

#if !(__cplusplus >= 202002L || (defined(_MSVC_LANG) && _MSVC_LANG >= 202002L))
#error "drivefit's headers need C++20: link drivefit::searches with CMake, or compile with -std=c++20"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <drivefit/drive_optimize.hpp>
#include <drivefit/host_error.hpp>
#include <drivefit/interrupt_request.hpp>
#include <drivefit/mt19937.hpp>

namespace drivefit {

// The caller's arrays of a force model in the interpreter's layout, viewed
// and never copied. A stack is beads x rows x 16, column-major: entry
// (k, i, j), 1-based, at (k-1) + beads*((i-1) + rows*(j-1)); rows is 16
// except for level_search_multi's y-stack, which may have 0 ... 16. A target
// vector holds its own number of targets, which the searches compare with
// the stacks' beads as the plug-ins do.
struct stack_view {
    const double* data = nullptr;
    std::int64_t beads = 0;
    std::int64_t rows = 16;
};

struct target_view {
    const double* data = nullptr;
    std::int64_t length = 0;
};

// A force model over the caller's arrays Px, Fx, Py, Fy, checked as the
// plug-ins check their arguments, in the same order and with the same
// identifiers: a stack of another shape, or an array of elements whose data
// is a null pointer, is "drivefit:typeMismatch", one the plug-ins cannot
// describe "drivefit:sizeOverflow" (a host_error either
// way). Everything else (too few targets, a y-stack of fewer rows) reaches
// the search, which raises what the plug-in raises. The arrays must outlive
// the view; the view is small and copyable.
class model_view {
public:
    model_view(stack_view px, target_view fx, stack_view py, target_view fy);

    const stack_view& px() const { return px_; }
    const target_view& fx() const { return fx_; }
    const stack_view& py() const { return py_; }
    const target_view& fy() const { return fy_; }

private:
    stack_view px_, py_;
    target_view fx_, fy_;
};

// The force model of `beads` beads, owned: px and py are beads x 16 x 16 in
// the layout above, fx and fy one target per bead. A thin owner of the
// vectors behind a model_view, which every search takes.
struct bead_model {
    std::int32_t beads = 0;
    std::vector<double> px, fx, py, fy;

    explicit bead_model(std::int32_t n = 0)
        : beads(n), px(static_cast<std::size_t>(n) * 256), fx(static_cast<std::size_t>(n)),
          py(static_cast<std::size_t>(n) * 256), fy(static_cast<std::size_t>(n))
    {
    }
    double& px_at(std::int32_t k, int i, int j) { return px[index(k, i, j)]; }
    double& py_at(std::int32_t k, int i, int j) { return py[index(k, i, j)]; }

    // The vectors as they stand; targets keep their own lengths. Throws
    // std::invalid_argument when a stack does not hold beads*256 values.
    model_view view() const;

private:
    std::size_t index(std::int32_t k, int i, int j) const
    {
        return static_cast<std::size_t>(k - 1) +
               static_cast<std::size_t>(beads) * static_cast<std::size_t>((i - 1) + 16 * (j - 1));
    }
};

// Eight values, one per channel: levels, amplitudes or phases.
using channel_values = std::array<double, 8>;

struct search_result {
    channel_values values;  // amplitudes -10 ... 10, or phases in steps
    double cost;
};

// [amplitudes, cost] = level_search(amplitudes, Px, Fx, Py, Fy): start levels 0 ... 20.
search_result level_search(const model_view& model, const channel_values& start_levels,
                           mt19937_state& stream);

// [phases, cost] = angle_search(ampl, phases, Px, Fx, Py, Fy).
search_result angle_search(const model_view& model, double ampl,
                           const channel_values& start_phases, mt19937_state& stream);

// amplitudes = level_search_multi(P_x, Fx_, P_y, Fy_): the best of four
// amplitude anneals from random starts.
channel_values level_search_multi(const model_view& model, mt19937_state& stream);

// phases = angle_search_multi(P_x, Fx_, P_y, Fy_): the best of four short
// phase anneals at amplitude 10 from random starts.
channel_values angle_search_multi(const model_view& model, mt19937_state& stream);

// The same searches on an owned model.
inline search_result level_search(const bead_model& model, const channel_values& start_levels,
                                  mt19937_state& stream)
{
    return level_search(model.view(), start_levels, stream);
}
inline search_result angle_search(const bead_model& model, double ampl,
                                  const channel_values& start_phases, mt19937_state& stream)
{
    return angle_search(model.view(), ampl, start_phases, stream);
}
inline channel_values level_search_multi(const bead_model& model, mt19937_state& stream)
{
    return level_search_multi(model.view(), stream);
}
inline channel_values angle_search_multi(const bead_model& model, mt19937_state& stream)
{
    return angle_search_multi(model.view(), stream);
}

// The 57 linear inequalities A d <= b on the seven differences
// d(j) = a(j + 1) - a(j) of the amplitudes; A is 57 x 7, column-major.
struct difference_constraints {
    static constexpr int rows = 57, columns = 7;
    std::array<double, rows * columns> A{};
    std::array<double, rows> b{};
};

struct polish_state;

// amplitudes = level_search_polish(P_x, Fx_, P_y, Fy_, A, b): four anneals
// on parallel threads, the best refined in continuous amplitudes. A searcher
// is what the loaded plug-in is: its starts draw from four MT19937 streams
// of its own (thread t of the loop from stream t, seeded with t + 1 when the
// searcher is made, or as given) that continue from search to search, and
// it keeps the reduced model of its last search. One searcher runs one
// search at a time; searchers on different threads share nothing. The loop
// runs on as many threads as OpenMP gives it, up to stream_count: the
// results depend on that team's size, as the plug-in's do.
class polish_searcher {
public:
    static constexpr int stream_count = 4;
    using streams_type = std::array<mt19937_state, stream_count>;

    polish_searcher();
    explicit polish_searcher(const streams_type& streams);
    ~polish_searcher();
    polish_searcher(polish_searcher&&) noexcept;
    polish_searcher& operator=(polish_searcher&&) noexcept;

    channel_values search(const model_view& model, const difference_constraints& constraints);
    channel_values search(const bead_model& model, const difference_constraints& constraints)
    {
        return search(model.view(), constraints);
    }

    // The streams as they stand; seeded 1 ... 4 again, as when the plug-in
    // is cleared.
    streams_type streams() const;
    void reset_streams();

private:
    std::unique_ptr<polish_state> state_;
};

// The searches, where a function needs to know which one's cost it gives.
enum class search_name {
    level_search, angle_search, level_search_multi, angle_search_multi, level_search_polish
};

// The 16 entries of a drive: amplitudes a give {a, 0, ..., 0}; phases p at
// the amplitude ampl give {ampl cos(p pi/8) ..., ampl sin(p pi/8) ...},
// as the annealing searches form them (with the C library's cos and sin);
// complex drives c give {real(c) ..., imag(c) ...}.
using drive_entries = std::array<double, 16>;
drive_entries amplitude_drive(const channel_values& amplitudes);
drive_entries phase_drive(double ampl, const channel_values& phases);
drive_entries complex_drive(const optimize::complex_setting& drives);
// The drive a setting of drive_optimize or the tracker stands for, as they
// form it (the phase kinds with cos and sin of their own, the same on every
// machine, which a C library's may miss by a unit in the last place): its
// drive_cost is the result's cost, bit for bit. "drives" takes complex_drive.
drive_entries setting_drive(optimize::optimize_kind kind, const optimize::setting8& setting,
                            double amplitude = optimize::settings.default_amplitude);

// The cost `search` minimises, of the drive u on the model, in the searches'
// order of operations: level_search's and angle_search's results cost what
// they return, bit for bit. level_search_polish subtracts
// 9.017992056151775e-13 from the modelled y-force, the others
// 3.339997057833991e-11.
double drive_cost(const model_view& model, const drive_entries& u,
                  search_name search = search_name::level_search);
inline double drive_cost(const bead_model& model, const drive_entries& u,
                         search_name search = search_name::level_search)
{
    return drive_cost(model.view(), u, search);
}
// The cost of complex drives, such as drive_optimize's "drives" result.
inline double drive_cost(const model_view& model, const optimize::complex_setting& drives,
                         search_name search = search_name::level_search)
{
    return drive_cost(model, complex_drive(drives), search);
}
inline double drive_cost(const bead_model& model, const optimize::complex_setting& drives,
                         search_name search = search_name::level_search)
{
    return drive_cost(model.view(), complex_drive(drives), search);
}

// What `search` subtracts from every modelled y-force.
double y_offset_of(search_name search);

// The cost and every bead's modelled forces: fx(k) and the y-force less
// the search's offset, fy(k), in the searches' order of operations.
struct drive_forces {
    double cost;
    std::vector<double> fx, fy;
};
drive_forces drive_cost_and_forces(const model_view& model, const drive_entries& u,
                                   search_name search = search_name::level_search);

// The model with y-targets that ask search `to` for the forces that the
// model's targets ask of search `from`: targets made for level_search must
// be converted before a polish_searcher is given them.
bead_model convert_fy(bead_model model, search_name from, search_name to);

// [setting, cost, info] = drive_optimize(kind, Px, Fx, Py, Fy, options...):
// the best setting of the kind (levels, amplitudes, phases, angles, and
// drives, whose setting is the result's `drive`). Its starts take starts x 8
// uniforms from the stream (drives: starts x 16), as the plug-in's take
// them from rand's; options.A and options.b are read during the call only.
// Checked as the plug-in checks its arguments: a kind outside the five is
// "drivefit:unknownKind"; NaN or Inf in A, or NaN in b, "drivefit:
// invalidOption"; a bound of -Inf "drivefit:infeasibleConstraints" (one of
// +Inf holds for every setting). Memory running out, in any search, is
// "drivefit:outOfMemory".
optimize::optimize_result drive_optimize(const model_view& model, optimize::optimize_kind kind,
                                         const optimize::optimize_options& options,
                                         mt19937_state& stream);
inline optimize::optimize_result drive_optimize(const bead_model& model,
                                                optimize::optimize_kind kind,
                                                const optimize::optimize_options& options,
                                                mt19937_state& stream)
{
    return drive_optimize(model.view(), kind, options, stream);
}

// The same with the starts' uniforms from another generator: draw(out,
// count) fills out with count uniforms in [0, 1), called once, after every
// argument was checked and before the first start (count is starts x 8,
// or starts x 16 for drives).
// What it throws leaves the search unchanged.
using uniform_filler = std::function<void(double* out, int count)>;
optimize::optimize_result drive_optimize(const model_view& model, optimize::optimize_kind kind,
                                         const optimize::optimize_options& options,
                                         const uniform_filler& draw);

// Asks every running search to stop, as Ctrl-C does in the interpreter: each
// raises "drivefit:interrupted" at its next look (after every bead and
// move) until the request is withdrawn with false. To stop the searches of
// one caller only, see interrupt_request.
void set_interrupt_requested(bool on);

}  // namespace drivefit
