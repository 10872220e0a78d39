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

#include "array_arguments.hpp"
#include "refine/thread_streams.hpp"

namespace drivefit::python {

enum class search_kind { level, angle, level_multi, angle_multi, polish };

// A search's name and its keywords, in the order of its call.
struct search_definition {
    const char* name;
    search_kind kind;
    std::vector<const char*> keywords;
    bool has_cost;  // returns (values, cost) rather than values alone
    bool draws_from_rng;
};

const std::vector<search_definition>& search_table();
// The search of that name, or null.
const search_definition* find_search(std::string_view name);

class search_arguments {
public:
    // values[i] is the argument for definition.keywords[i].
    search_arguments(const search_definition& definition, const std::vector<py::handle>& values,
                     conversion_cache* cache = nullptr);

    const search_definition& definition() const { return *definition_; }
    const model_arguments& model() const { return *model_; }
    const double* start() const { return start_.data(); }  // x0 or p0
    double ampl() const { return ampl_; }
    const double* A() const { return doubles_of(A_); }
    const double* b() const { return doubles_of(b_); }

private:
    const search_definition* definition_;
    std::unique_ptr<model_arguments> model_;
    std::array<double, 8> start_{};
    double ampl_ = 0.0;
    py::array A_, b_;
};

struct search_outcome {
    std::array<double, 8> values{};
    double cost = 0.0;
};

// Runs the search, drawing from `stream` and leaving it advanced by every
// uniform drawn, also when the search raises (drivefit::host_error).
// level_search_polish draws from the process's team streams instead.
search_outcome run_search(const search_arguments& args, mt19937_state& stream);

// The streams of the polish's team, one per logical thread.
using team_states = decltype(team_streams::of_thread);

// The same, with level_search_polish on a team of streams of its own that
// starts from `team` (stream t for thread t) and is forgotten afterwards.
search_outcome run_search(const search_arguments& args, mt19937_state& stream,
                          const team_states& team);

// The process's team streams: seeded again as at import.
void reset_polish_streams();

// What a search subtracts from every modelled y-force.
double y_offset_of(search_kind kind);

// The cost `kind` minimises, of the drive vector u (16 values), in the
// searches' order of operations, and each bead's x- and y-force (the
// y-force less the search's offset).
struct cost_outcome {
    double cost;
    std::vector<double> fx, fy;
};
cost_outcome drive_cost(const double* u, const model_arguments& model, search_kind kind);

}  // namespace drivefit::python
