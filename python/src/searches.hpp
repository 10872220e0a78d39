// The five searches and the cost, on checked NumPy arguments.
//
// A search_arguments is made with the GIL held from the caller's values in
// the order of its search's keywords; run_search needs no GIL, so any thread
// may run it while the arguments live.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <drivefit/mt19937.hpp>
#include <drivefit/searches.hpp>

#include "array_arguments.hpp"

namespace drivefit::python {

// A search's values, one per channel, and the entries of a drive.
inline constexpr int channel_count = static_cast<int>(std::tuple_size_v<channel_values>);
inline constexpr int drive_length = static_cast<int>(std::tuple_size_v<drive_entries>);

// How a search's result reaches Python (drivefit._results).
enum class result_form {
    values,           // the eight values alone
    values_and_cost,  // a SearchResult (values, cost)
    optimized,        // an OptimizeResult: drive_optimize's
};

// A search's name and its keywords, in the order of its call.
struct search_definition {
    const char* name;
    // The search, or the one whose cost it minimises by default
    // (drive_optimize: level_search's).
    search_name kind;
    std::vector<const char*> keywords;
    std::size_t required;  // the first `required` keywords; the rest are options
    result_form result;
    bool draws_from_rng;

    bool is_drive_optimize() const { return result == result_form::optimized; }
};

const std::vector<search_definition>& search_table();
// The search of that name, or null.
const search_definition* find_search(std::string_view name);

class search_arguments {
public:
    // values[i] is the argument for definition.keywords[i]; an option left
    // out is None.
    search_arguments(const search_definition& definition, const std::vector<py::handle>& values,
                     conversion_cache* cache = nullptr);

    const search_definition& definition() const { return *definition_; }
    const model_arguments& model() const { return *model_; }
    const channel_values& start() const { return start_; }  // x0 or p0
    double ampl() const { return ampl_; }
    const double* A() const { return doubles_of(A_); }
    const double* b() const { return doubles_of(b_); }
    // drive_optimize's kind and options (A and b point into the arrays held here).
    optimize::optimize_kind optimize_kind() const { return optimize_kind_; }
    const optimize::optimize_options& optimize_options() const { return options_; }

private:
    void take_options(const std::vector<py::handle>& values, conversion_cache* cache);

    const search_definition* definition_;
    std::unique_ptr<model_arguments> model_;
    channel_values start_{};
    double ampl_ = 0.0;
    py::array A_, b_;
    optimize::optimize_kind optimize_kind_ = optimize::optimize_kind::levels;
    optimize::optimize_options options_;
};

struct search_outcome {
    channel_values values{};
    double cost = 0.0;
    optimize::optimize_result optimized;  // drive_optimize's whole result
    bool discrete = false;                // of a kind whose local_optimum is meaningful
    bool complex_drive = false;           // "drives": the setting is optimized.drive
    bool certify = false;                 // the proof over the lattice was asked for
};

// Runs the search, drawing from `stream` and leaving it advanced by every
// uniform drawn, also when the search raises (drivefit::host_error).
// level_search_polish draws from the process's team streams instead.
search_outcome run_search(const search_arguments& args, mt19937_state& stream);

// drive_optimize with its starts' uniforms from another generator.
search_outcome run_search(const search_arguments& args, const uniform_filler& uniforms);

// The streams of the polish's team, one per logical thread.
using team_states = polish_searcher::streams_type;

// The same, with level_search_polish on a team of streams of its own that
// starts from `team` (stream t for thread t) and is forgotten afterwards.
search_outcome run_search(const search_arguments& args, mt19937_state& stream,
                          const team_states& team);

// The process's team streams: seeded again as at import.
void reset_polish_streams();


}  // namespace drivefit::python
