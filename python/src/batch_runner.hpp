// Many independent searches on a pool of threads.
//
// Job i (counted from first_index) draws from its own MT19937 stream, that
// of init_by_array({seed, i}) (what numpy.random.RandomState([seed, i]) and
// Octave's rand("state", [seed; i]) start from), so that its result depends
// on nothing but its arguments, the seed and its index.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "searches.hpp"

namespace drivefit::python {

// Runs search_name on every dict of keyword arguments in jobs, on `workers`
// threads, and returns a list in job order: each the search's result, or
// the exception it raised. progress, unless None, is called with the number
// of finished jobs now and then. Ctrl-C stops the batch: the running
// searches end, and KeyboardInterrupt is raised after every thread joined.
py::list run_batch(const search_definition& search, const py::sequence& jobs, std::uint32_t seed,
                   std::uint32_t first_index, int workers, const py::object& progress);

// The stream of job `index` of a batch seeded with `seed`.
mt19937_state job_stream(std::uint32_t seed, std::uint32_t index);

// A search's result as Python sees it (drivefit._results): a SearchResult
// (values, cost), the values alone, or an OptimizeResult; values an array of 8.
py::object result_object(const search_definition& search, const search_outcome& out);

}  // namespace drivefit::python
