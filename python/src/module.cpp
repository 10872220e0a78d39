// drivefit._core: the searches for NumPy callers. The Python package wraps
// these functions with their documentation (python/drivefit/__init__.py).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <exception>
#include <optional>

#include "batch_runner.hpp"
#include "interrupt_watch.hpp"
#include "numpy_stream.hpp"
#include "python_errors.hpp"
#include "searches.hpp"
#include "tracker_binding.hpp"
#include "user_messages.hpp"

namespace py = pybind11;
using namespace drivefit;
using namespace drivefit::python;

namespace {

// Turns a search's name into its table entry, and an unknown name into Python's ValueError. The
// other functions here go through it, so they can use the reference without testing for null.
const search_definition& definition_of(std::string_view name)
{
    const search_definition* d = find_search(name);
    if (!d) throw py::value_error("no search named \"" + std::string(name) + "\"");
    return *d;
}

// One search on the caller's thread without the GIL, its stream read from
// rng and written back on every way out. drive_optimize also takes another
// bit generator than MT19937: it asks rng for its uniforms (with the GIL).
py::object call_search(std::string_view name, const std::vector<py::handle>& values,
                       py::handle rng)
{
    // The name is resolved and the arguments are converted before the GIL is released, since both
    // can raise Python errors. args is declared outside the inner block, so it is also destroyed
    // with the GIL held, as the array references of a model require.
    const search_definition& search = definition_of(name);
    const search_arguments args(search, values);
    // Converting large stacks takes a while: a Ctrl-C meanwhile ends the call here.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    // The generator is only asked about for drive_optimize. For the other searches the left side
    // is false, so whatever rng they were given goes to numpy_stream below.
    const bool other_generator = search.is_drive_optimize() && !draws_from_mt19937(rng);
    // Called from inside the search, which runs without the GIL, so each call has to take it
    // before touching rng. The captured handle is borrowed: the caller's reference keeps rng alive
    // until this function returns.
    const uniform_filler from_generator = [rng](double* out, int count) {
        py::gil_scoped_acquire gil;
        random_uniforms(rng, out, count);
    };
    // Stays empty when the search draws nothing from rng or draws through from_generator. In those
    // cases state remains zeroed and nothing is written back afterwards.
    std::optional<numpy_stream> stream;
    mt19937_state state{};
    if (search.draws_from_rng && !other_generator) {
        stream.emplace(rng);
        state = stream->read();
    }
    search_outcome out;
    std::exception_ptr failure;
    {
        // The order of these two matters: the watch must be made with the GIL held, and since
        // locals are destroyed in reverse, the GIL is taken again before the watch ends.
        interrupt_watch watch;
        py::gil_scoped_release nogil;
        // An exception is kept rather than let through, so that the stream can first be written
        // back with the GIL held.
        try {
            out = other_generator ? run_search(args, from_generator) : run_search(args, state);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Comes before the rethrow, so a search that failed or was interrupted still leaves rng
    // advanced by what it drew.
    if (stream) stream->write(state);
    // Only host_error is translated here, with a message that refers to the arguments; another
    // exception passes through to the binding layer. An interruption goes to raise_interruption,
    // which does not return and lets Python's signal handlers choose the exception.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const host_error& e) {
            if (e.identifier() == error_id::interrupted) raise_interruption();
            throw_python_error(e.identifier(), user_message(e, args));
        }
    }
    return result_object(search, out);
}

// The starting state of a batch job as a pair of key words and position, from the same job_stream
// the workers call. The index already includes first_index: in a batch with first_index 10, the
// third job has index 12.
py::tuple job_stream_state(std::uint32_t seed, std::uint32_t index)
{
    const mt19937_state s = job_stream(seed, index);
    py::array_t<std::uint32_t> key(mt19937_state::word_count);
    std::copy(s.words, s.words + mt19937_state::word_count, key.mutable_data());
    return py::make_tuple(key, s.index);
}

// For the benchmark: `repeats` searches on the same arguments straight from
// C++, the stream continued from rng's state as successive calls would;
// returns the seconds they took. rng is left as it was.
double time_searches(std::string_view name, const std::vector<py::handle>& values,
                     py::handle rng, int repeats)
{
    const search_definition& search = definition_of(name);
    const search_arguments args(search, values);
    // The numpy_stream is a temporary that is read and never written, which is why rng keeps its
    // state. The local copy carries on from one repeat to the next.
    mt19937_state state = numpy_stream(rng).read();
    // Declared after args and state, so the GIL is back before args releases its arrays. The
    // elapsed time is computed before that, so waiting for the GIL is not counted.
    py::gil_scoped_release nogil;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) run_search(args, state);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "drivefit's compiled searches; use the functions of the drivefit package";
    register_error_translation();
    prepare_numpy_streams();
    // Must run before any search: until the main thread is noted, no thread compares equal to it,
    // and a watch would not connect Ctrl-C to the search.
    note_main_thread();
    const auto rng = py::arg("rng") = py::none();

    // The values in braces carry no names, so here and in the functions below they must stand in
    // the order of the search's keywords, the order in which a batch also fills them from a job's
    // dict.
    m.def("level_search",
          [](py::handle x0, py::handle Px, py::handle Fx, py::handle Py, py::handle Fy,
             py::handle rng) { return call_search("level_search", {x0, Px, Fx, Py, Fy}, rng); },
          py::arg("x0"), py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"), rng);
    m.def("angle_search",
          [](py::handle ampl, py::handle p0, py::handle Px, py::handle Fx, py::handle Py,
             py::handle Fy, py::handle rng) {
              return call_search("angle_search", {ampl, p0, Px, Fx, Py, Fy}, rng);
          },
          py::arg("ampl"), py::arg("p0"), py::arg("Px"), py::arg("Fx"), py::arg("Py"),
          py::arg("Fy"), rng);
    m.def("level_search_multi",
          [](py::handle Px, py::handle Fx, py::handle Py, py::handle Fy, py::handle rng) {
              return call_search("level_search_multi", {Px, Fx, Py, Fy}, rng);
          },
          py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"), rng);
    m.def("angle_search_multi",
          [](py::handle Px, py::handle Fx, py::handle Py, py::handle Fy, py::handle rng) {
              return call_search("angle_search_multi", {Px, Fx, Py, Fy}, rng);
          },
          py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"), rng);
    // Offers no rng, so None is passed in its place. In a batch, each job of this search is given
    // a team of streams derived from the seed and its index.
    m.def("level_search_polish",
          [](py::handle Px, py::handle Fx, py::handle Py, py::handle Fy, py::handle A,
             py::handle b) {
              return call_search("level_search_polish", {Px, Fx, Py, Fy, A, b}, py::none());
          },
          py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"), py::arg("A"),
          py::arg("b"));
    // Options left out arrive as None, just as a batch passes a keyword missing from a job's dict,
    // so both routes give search_arguments the same values.
    m.def("drive_optimize",
          [](py::handle kind, py::handle Px, py::handle Fx, py::handle Py, py::handle Fy,
             py::handle starts, py::handle time_limit, py::handle threads, py::handle tolerance,
             py::handle amplitude, py::handle y_offset, py::handle A, py::handle b,
             py::handle phase_steps, py::handle amplitude_steps, py::handle start, py::handle certify,
             py::handle rng) {
              return call_search("drive_optimize",
                                 {kind, Px, Fx, Py, Fy, starts, time_limit, threads, tolerance,
                                  amplitude, y_offset, A, b, phase_steps, amplitude_steps, start, certify},
                                 rng);
          },
          py::arg("kind"), py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"),
          py::kw_only(), py::arg("starts") = py::none(), py::arg("time_limit") = py::none(),
          py::arg("threads") = py::none(), py::arg("tolerance") = py::none(),
          py::arg("amplitude") = py::none(), py::arg("y_offset") = py::none(),
          py::arg("A") = py::none(), py::arg("b") = py::none(), py::arg("phase_steps") = py::none(),
          py::arg("amplitude_steps") = py::none(), py::arg("start") = py::none(),
          py::arg("certify") = py::none(), rng);
    register_tracker(m);
    m.def("reset_polish_streams", [] {
        py::gil_scoped_release nogil;
        reset_polish_streams();
    });
    m.def("drive_cost",
          [](py::handle u, py::handle Px, py::handle Fx, py::handle Py, py::handle Fy,
             std::string_view search) {
              // Eight amplitudes a stand for the drive [a, zeros(8)].
              const auto given = py::array::ensure(u);
              // ensure returns an empty array and clears the Python error when u cannot be
              // converted. The form then asks for drive_length values, and double_argument raises
              // the error that names u.
              const bool amplitudes = given && given.size() == channel_count;
              const py::array values = double_argument(
                  u, {"u", shape_rule::fixed_vector, amplitudes ? channel_count : drive_length});
              // Zeroed first, because eight amplitudes fill only the front of the drive and the
              // rest must be 0.
              drive_entries drive{};
              std::copy(doubles_of(values), doubles_of(values) + values.size(), drive.begin());
              const model_arguments model(Px, Fx, Py, Fy, {"Px", "Fx", "Py", "Fy"});
              const drive_forces out =
                  drive_cost_and_forces(model.view(), drive, definition_of(search).kind);
              // Given no base object, these arrays copy the forces, which is needed because out
              // ends with this call.
              return py::make_tuple(out.cost, py::array_t<double>(out.fx.size(), out.fx.data()),
                                    py::array_t<double>(out.fy.size(), out.fy.data()));
          },
          py::arg("u"), py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"),
          py::arg("search"));
    // Always returns a new flat array, since double_argument may hand back the caller's own. An
    // (N, 1) column comes out as (N,), and an empty input as length 0.
    m.def("target_vector",
          [](py::handle values, const char* name) {
              const py::array a = double_argument(values, {name, shape_rule::target_vector});
              py::array_t<double> out(a.size());
              std::copy(doubles_of(a), doubles_of(a) + a.size(), out.mutable_data());
              return out;
          },
          py::arg("values"), py::arg("name"));
    m.def("y_force_offset",
          [](std::string_view search) { return y_offset_of(definition_of(search).kind); },
          py::arg("search"));
    // An unknown search name raises before any thread starts. pybind11 refuses a seed or
    // first_index that does not fit 32 unsigned bits.
    m.def("run_batch",
          [](std::string_view search, const py::sequence& jobs, std::uint32_t seed,
             std::uint32_t first_index, int workers, const py::object& progress) {
              return run_batch(definition_of(search), jobs, seed, first_index, workers, progress);
          },
          py::arg("search"), py::arg("jobs"), py::arg("seed"), py::arg("first_index"),
          py::arg("workers"), py::arg("progress"));
    m.def("time_level_searches",
          [](py::handle x0, py::handle Px, py::handle Fx, py::handle Py, py::handle Fy,
             py::handle rng, int repeats) {
              return time_searches("level_search", {x0, Px, Fx, Py, Fy}, rng, repeats);
          },
          py::arg("x0"), py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"),
          py::arg("rng"), py::arg("repeats"));
    m.def("job_stream_state", &job_stream_state, py::arg("seed"), py::arg("index"));
    // Built from the table, so the list follows it in content and order; a search added there
    // still needs its own function above to be called directly.
    py::list names;
    for (const auto& d : search_table()) names.append(d.name);
    m.attr("search_names") = names;
}
