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

// A search's name and its keywords, in the order of its call.
struct search_definition {
    const char* name;
    search_name kind;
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
    const channel_values& start() const { return start_; }  // x0 or p0
    double ampl() const { return ampl_; }
    const double* A() const { return doubles_of(A_); }
    const double* b() const { return doubles_of(b_); }

private:
    const search_definition* definition_;
    std::unique_ptr<model_arguments> model_;
    channel_values start_{};
    double ampl_ = 0.0;
    py::array A_, b_;
};

struct search_outcome {
    channel_values values{};
    double cost = 0.0;
};

// Runs the search, drawing from `stream` and leaving it advanced by every
// uniform drawn, also when the search raises (drivefit::host_error).
// level_search_polish draws from the process's team streams instead.
search_outcome run_search(const search_arguments& args, mt19937_state& stream);

// The streams of the polish's team, one per logical thread.
using team_states = polish_searcher::streams_type;

// The same, with level_search_polish on a team of streams of its own that
// starts from `team` (stream t for thread t) and is forgotten afterwards.
search_outcome run_search(const search_arguments& args, mt19937_state& stream,
                          const team_states& team);

// The process's team streams: seeded again as at import.
void reset_polish_streams();


}  // namespace drivefit::python
