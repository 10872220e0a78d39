#include "batch_runner.hpp"

#include <omp.h>
#include <pybind11/numpy.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "host/standalone_host.hpp"
#include "interrupt_watch.hpp"
#include "numpy_stream.hpp"
#include "python_errors.hpp"
#include "user_messages.hpp"

namespace drivefit::python {

namespace {

// How often the waiting caller reports progress and looks for Ctrl-C.
constexpr auto poll_interval = std::chrono::milliseconds(50);

struct job_slot {
    std::unique_ptr<search_arguments> args;
    py::object failure;              // a job whose arguments were refused
    search_outcome outcome;
    std::exception_ptr search_error;  // a job whose search raised
};

// A job's arguments from its dict; a keyword missing or unknown is the
// error of a wrong argument list.
std::unique_ptr<search_arguments> job_arguments(const search_definition& search,
                                                const py::handle job, conversion_cache& cache)
{
    if (!py::isinstance<py::dict>(job))
        throw_python_error("EMLRT:runTime:WrongNumberOfInputs",
                           std::string("a job of ") + search.name +
                               " must be a dict of its keyword arguments");
    const auto d = py::reinterpret_borrow<py::dict>(job);
    std::vector<py::handle> values;
    for (const char* key : search.keywords) {
        if (!d.contains(key))
            throw_python_error("EMLRT:runTime:WrongNumberOfInputs",
                               std::string(search.name) + " needs the argument \"" + key + "\"");
        values.push_back(d[key]);
    }
    if (d.size() != search.keywords.size())
        throw_python_error("EMLRT:runTime:WrongNumberOfInputs",
                           std::string(search.name) + " takes the arguments " +
                               std::string(py::str(py::cast(search.keywords))) + " only");
    return std::make_unique<search_arguments>(search, values, &cache);
}

py::object exception_of(const std::exception_ptr& error, const search_arguments& args)
{
    try {
        std::rethrow_exception(error);
    } catch (const host_error& e) {
        return python_exception(e.identifier(), user_message(e, args));
    } catch (const std::bad_alloc&) {
        return python_exception(error_id::out_of_memory, "out of memory");
    } catch (const std::exception& e) {
        return py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(e.what());
    }
}

// A worker's polish jobs run on a full team (four) whatever OMP_NUM_THREADS
// says, so that their results do not depend on the machine.
void ask_for_full_polish_teams() { omp_set_num_threads(team_streams::count); }

// A polish job's team streams: stream t (1 ... 4) from init_by_array({seed, index, t}).
team_states job_team(std::uint32_t seed, std::uint32_t index)
{
    team_states team;
    for (std::uint32_t t = 0; t < team.size(); ++t) {
        const std::uint32_t key[3] = {seed, index, t + 1};
        team[t] = stream_of_key(key, 3);
    }
    return team;
}

}  // namespace

mt19937_state job_stream(std::uint32_t seed, std::uint32_t index)
{
    const std::uint32_t key[2] = {seed, index};
    return stream_of_key(key, 2);
}

py::object search_result(const search_definition& search, const search_outcome& out)
{
    py::array_t<double> values(8);
    std::copy(out.values.begin(), out.values.end(), values.mutable_data());
    if (search.has_cost) return py::make_tuple(values, out.cost);
    return values;
}

py::list run_batch(const search_definition& search, const py::sequence& jobs, std::uint32_t seed,
                   std::uint32_t first_index, int workers, const py::object& progress)
{
    const std::size_t n = jobs.size();
    std::vector<job_slot> slots(n);
    conversion_cache cache;
    for (std::size_t i = 0; i < n; ++i) {
        try {
            slots[i].args = job_arguments(search, jobs[i], cache);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception)) throw;  // KeyboardInterrupt ends the batch
            slots[i].failure = e.value();
        } catch (const host_error& e) {
            slots[i].failure = python_exception(e);
        }
        // Converting large stacks takes a while: Ctrl-C meanwhile ends the batch here.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> stop{false};
    std::mutex done_lock;
    std::condition_variable done;
    auto work = [&] {
        ask_for_full_polish_teams();
        for (std::size_t i; !stop && (i = next++) < n;) {
            job_slot& slot = slots[i];
            if (slot.args) {
                const auto index = first_index + static_cast<std::uint32_t>(i);
                mt19937_state stream = job_stream(seed, index);
                try {
                    slot.outcome = slot.args->definition().kind == search_kind::polish
                                       ? run_search(*slot.args, stream, job_team(seed, index))
                                       : run_search(*slot.args, stream);
                } catch (...) {
                    slot.search_error = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> hold(done_lock);
                ++finished;
            }
            done.notify_one();
        }
    };

    // Ctrl-C (or a progress callback that raised) ends the batch with this.
    std::optional<py::error_already_set> abort;
    {
        interrupt_watch watch;
        const auto threads = std::min(n, static_cast<std::size_t>(std::max(1, workers)));
        std::vector<std::thread> pool;
        py::gil_scoped_release nogil;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
        std::unique_lock<std::mutex> wait_lock(done_lock);
        while (finished < n && !abort) {
            done.wait_for(wait_lock, poll_interval);
            wait_lock.unlock();
            {
                py::gil_scoped_acquire gil;
                try {
                    if (!progress.is_none()) progress(finished.load());
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    abort.emplace(std::move(e));
                }
            }
            wait_lock.lock();
        }
        wait_lock.unlock();
        if (abort) {
            // Each running search takes one request: keep asking until all stopped.
            stop = true;
            while (finished < std::min(next.load(), n)) {
                standalone::set_interrupt_requested(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        for (auto& t : pool) t.join();
    }
    if (abort) throw std::move(*abort);
    if (!progress.is_none()) progress(finished.load());

    py::list results(n);
    for (std::size_t i = 0; i < n; ++i) {
        job_slot& slot = slots[i];
        if (slot.failure)
            results[i] = slot.failure;
        else if (slot.search_error)
            results[i] = exception_of(slot.search_error, *slot.args);
        else
            results[i] = search_result(search, slot.outcome);
    }
    return results;
}

}  // namespace drivefit::python
