// drivefit._core.Tracker: drivefit::tracker for NumPy callers. The options
// are checked as drive_optimize's (the same keywords, the same errors), the
// stream is read once from rng when the tracker is made, and the frames of
// a whole sequence run without the GIL.
#include "tracker_binding.hpp"

#include <pybind11/numpy.h>

#include <exception>
#include <optional>

#include <drivefit/tracker.hpp>

#include "interrupt_watch.hpp"
#include "numpy_stream.hpp"
#include "python_errors.hpp"
#include "searches.hpp"

namespace drivefit::python {

namespace {

// Needs the GIL, since it creates Python objects, so callers use it after without_gil has
// returned. The tuple's order is what Python callers unpack, and it differs from run()'s, which
// has no idle_cost.
py::tuple frame_tuple(const track::frame_result& r)
{
    py::array_t<double> setting(channel_count);
    std::copy(r.setting.begin(), r.setting.end(), setting.mutable_data());
    return py::make_tuple(setting, r.cost, r.idle_cost, r.within_tolerance, r.searched, r.fallback,
                          r.fallback_kept, r.evaluations, r.seconds);
}

// Runs f without the GIL, with Ctrl-C watched; its error is raised after.
template <class F>
void without_gil(F&& f)
{
    // Holds whatever f throws until the inner block has ended, because turning it into a Python
    // error needs the GIL.
    std::exception_ptr failure;
    {
        // Declared before the release and so destroyed after it: the watch starts and ends with
        // the GIL held.
        interrupt_watch watch;
        py::gil_scoped_release nogil;
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Only host_error is translated, an interruption through raise_interruption and the rest
        // by identifier. Another C++ exception, such as std::bad_alloc, leaves as it is for
        // pybind11 to convert.
        try {
            std::rethrow_exception(failure);
        } catch (const host_error& e) {
            if (e.identifier() == error_id::interrupted) raise_interruption();
            throw_python_error(e.identifier(), e.what());
        }
    }
}

// Holds one tracker and the bead count it was made for. The stepping methods turn their arguments
// into C++ data with the GIL held, step the tracker inside without_gil, and build their Python
// results once the GIL is back.
class python_tracker {
public:
    python_tracker(py::handle kind, py::handle Px, py::handle Py, const std::vector<py::handle>& options,
                   double max_step, bool fallback, double fallback_factor, py::handle rng)
    {
        // drive_optimize's keywords, with targets of no force standing in.
        const py::array px = py::array::ensure(Px);
        // ensure gives an empty array, not an exception, when Px cannot be converted. The count is
        // then 0, as for a scalar, and search_arguments still gets Px as the caller passed it.
        const py::ssize_t beads = px && px.ndim() >= 1 ? px.shape(0) : 0;
        py::array_t<double> zeros(beads);
        std::fill(zeros.mutable_data(), zeros.mutable_data() + beads, 0.0);
        // Values go by position, in drive_optimize's keyword order: kind, Px, Fx, Py, Fy, then the
        // options. One array of zeros, a target per bead, serves as both Fx and Fy.
        std::vector<py::handle> values{kind, Px, zeros, Py, zeros};
        values.insert(values.end(), options.begin(), options.end());
        // drive_optimize's options that a tracker does not take ("certify") are not given.
        const search_definition& search = *find_search("drive_optimize");
        // Pads the keywords left at the end with None. A handle owns no reference, but None
        // outlives the temporary.
        values.resize(search.keywords.size(), py::none());
        const search_arguments args(search, values);
        track::track_options o;
        o.search = args.optimize_options();
        o.max_step = max_step;
        o.fallback = fallback;
        o.fallback_factor = fallback_factor;
        if (!draws_from_mt19937(rng))
            throw_python_error(error_id_type_mismatch, "rng must draw from an MT19937 for a tracker");
        mt19937_state state;
        {
            // The stream object is gone before the GIL is released below; the tracker gets only
            // the state read from it.
            numpy_stream stream(rng);
            state = stream.read();
        }
        without_gil([&] { tracker_.emplace(args.model().view(), args.optimize_kind(), o, state); });
        // run() checks its rows against this count and uses it as the length of a column.
        beads_ = beads;
    }

    py::tuple step(py::handle Fx, py::handle Fy)
    {
        const py::array fx = double_argument(Fx, {"Fx", shape_rule::target_vector});
        const py::array fy = double_argument(Fy, {"Fy", shape_rule::target_vector});
        // Copied while the GIL is held, so that the step reads no NumPy memory after its release.
        std::vector<double> x(doubles_of(fx), doubles_of(fx) + fx.size());
        std::vector<double> y(doubles_of(fy), doubles_of(fy) + fy.size());
        track::frame_result r;
        without_gil([&] { r = tracker_->step(x, y); });
        return frame_tuple(r);
    }

    // Frames of a model of their own: the beads' stacks where they now are.
    py::tuple step_model(py::handle Px, py::handle Fx, py::handle Py, py::handle Fy)
    {
        // Must outlive the step, which works on a view of it.
        const model_arguments model(Px, Fx, Py, Fy, {"Px", "Fx", "Py", "Fy"});
        track::frame_result r;
        without_gil([&] { r = tracker_->step(model.view()); });
        return frame_tuple(r);
    }

    // Every column of Fx and Fy (N x T, one column a frame) in turn:
    // settings (8 x T), costs and the frames' records (T of them each).
    py::tuple run(py::handle Fx, py::handle Fy)
    {
        // Converts to doubles in column order, copying when the input is laid out otherwise, so
        // that the targets of frame t lie together: with 3 beads, frame 2 is entries 6 to 8.
        const py::array_t<double, py::array::f_style | py::array::forcecast> fx(py::reinterpret_borrow<py::object>(Fx));
        const py::array_t<double, py::array::f_style | py::array::forcecast> fy(py::reinterpret_borrow<py::object>(Fy));
        if (fx.ndim() != 2 || fx.shape(0) != beads_)
            throw_python_error(error_id_type_mismatch, "Fx must be N x T: one target per bead, one column a frame");
        if (fy.ndim() != 2 || fy.shape(0) != fx.shape(0) || fy.shape(1) != fx.shape(1))
            throw_python_error(error_id_type_mismatch, "Fy must be N x T, as Fx");
        const std::size_t n = static_cast<std::size_t>(beads_), frames = static_cast<std::size_t>(fx.shape(1));
        std::vector<track::frame_result> results;
        results.reserve(frames);
        // One release and one watch cover the whole sequence. If a frame throws, the results so
        // far are dropped and run() raises, though the tracker has already been stepped through
        // the frames before it.
        without_gil([&] {
            std::vector<double> x(n), y(n);
            for (std::size_t t = 0; t < frames; ++t) {
                std::copy(fx.data() + t * n, fx.data() + (t + 1) * n, x.begin());
                std::copy(fy.data() + t * n, fy.data() + (t + 1) * n, y.begin());
                results.push_back(tracker_->step(x, y));
            }
        });
        // Column order again, so that frame t's eight values start at 8 * t: frame 2 fills entries
        // 16 to 23.
        py::array_t<double, py::array::f_style> settings({static_cast<py::ssize_t>(8), static_cast<py::ssize_t>(frames)});
        py::array_t<double> costs(static_cast<py::ssize_t>(frames)), seconds(static_cast<py::ssize_t>(frames));
        py::array_t<bool> hits(static_cast<py::ssize_t>(frames)), searched(static_cast<py::ssize_t>(frames)),
            fallbacks(static_cast<py::ssize_t>(frames)), kept(static_cast<py::ssize_t>(frames));
        py::array_t<std::int64_t> evaluations(static_cast<py::ssize_t>(frames));
        for (std::size_t t = 0; t < frames; ++t) {
            const track::frame_result& r = results[t];
            std::copy(r.setting.begin(), r.setting.end(), settings.mutable_data() + 8 * t);
            costs.mutable_data()[t] = r.cost;
            seconds.mutable_data()[t] = r.seconds;
            hits.mutable_data()[t] = r.within_tolerance;
            searched.mutable_data()[t] = r.searched;
            fallbacks.mutable_data()[t] = r.fallback;
            kept.mutable_data()[t] = r.fallback_kept;
            evaluations.mutable_data()[t] = r.evaluations;
        }
        return py::make_tuple(settings, costs, hits, searched, fallbacks, kept, evaluations, seconds);
    }

    std::int64_t frames() const { return tracker_->frames(); }

private:
    // Optional because the tracker is made in the constructor's body, after the arguments are
    // checked and without the GIL. A constructor that returns has filled it, so the methods use it
    // without a test.
    std::optional<tracker> tracker_;
    py::ssize_t beads_ = 0;
};

}  // namespace

void register_tracker(py::module_& m)
{
    py::class_<python_tracker>(m, "Tracker")
        .def(py::init([](py::handle kind, py::handle Px, py::handle Py, py::handle starts,
                         py::handle time_limit, py::handle threads, py::handle tolerance,
                         py::handle amplitude, py::handle y_offset, py::handle A, py::handle b,
                         py::handle start, double max_step, bool fallback, double fallback_factor,
                         py::handle rng) {
                 // The drive lattice's steps belong to "drives", which no tracker moves.
                 const py::none no_steps;
                 // The braces follow drive_optimize's keyword order after Fy, so the two None
                 // steps must stay between b and start, or later values would reach the wrong
                 // keywords. pybind11 takes ownership of the returned pointer.
                 return new python_tracker(kind, Px, Py,
                                           {starts, time_limit, threads, tolerance, amplitude, y_offset, A, b,
                                            no_steps, no_steps, start},
                                           max_step, fallback, fallback_factor, rng);
             }),
             py::arg("kind"), py::arg("Px"), py::arg("Py"), py::kw_only(), py::arg("starts") = py::none(),
             py::arg("time_limit") = py::none(), py::arg("threads") = py::none(),
             py::arg("tolerance") = py::none(), py::arg("amplitude") = py::none(),
             py::arg("y_offset") = py::none(), py::arg("A") = py::none(), py::arg("b") = py::none(),
             py::arg("start") = py::none(), py::arg("max_step") = track::settings.default_max_step,
             py::arg("fallback") = track::settings.default_fallback,
             py::arg("fallback_factor") = track::settings.default_fallback_factor, py::arg("rng") = py::none())
        .def("step", &python_tracker::step, py::arg("Fx"), py::arg("Fy"))
        .def("step_model", &python_tracker::step_model, py::arg("Px"), py::arg("Fx"), py::arg("Py"), py::arg("Fy"))
        .def("run", &python_tracker::run, py::arg("Fx"), py::arg("Fy"))
        .def_property_readonly("frames", &python_tracker::frames);
}

}  // namespace drivefit::python
