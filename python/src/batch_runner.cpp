#include "batch_runner.hpp"

#include <omp.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <condition_variable>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "interrupt_watch.hpp"
#include "numpy_stream.hpp"
#include "python_errors.hpp"
#include "user_messages.hpp"

namespace drivefit::python {

namespace {

// How often the waiting caller reports progress and looks for Ctrl-C.
constexpr auto poll_interval = std::chrono::milliseconds(50);
// Converted jobs are handed to the pool 256 at a time, or what a
// millisecond converted when that is fewer.
constexpr std::size_t publish_chunk = 256;
constexpr auto publish_interval = std::chrono::milliseconds(1);

struct job_slot {
    std::unique_ptr<search_arguments> args;
    py::object failure;              // a job whose arguments were refused
    search_outcome outcome;
    std::exception_ptr search_error;  // a job whose search raised
};

// The keywords of a search as text: "x0", "Px", ...
std::string keyword_list(const search_definition& search)
{
    std::string text;
    for (const char* key : search.keywords) text += std::string(text.empty() ? "" : ", ") + key;
    return text;
}

// A job's arguments from its dict; a keyword missing or unknown is the
// error of a wrong argument list, naming it.
std::unique_ptr<search_arguments> job_arguments(const search_definition& search,
                                                const py::handle job, conversion_cache& cache)
{
    if (!py::isinstance<py::dict>(job))
        throw_python_error("EMLRT:runTime:WrongNumberOfInputs",
                           std::string("a job of ") + search.name +
                               " must be a dict of its keyword arguments");
    const auto d = py::reinterpret_borrow<py::dict>(job);
    std::vector<py::handle> values;
    std::size_t found = 0;
    for (std::size_t i = 0; i < search.keywords.size(); ++i) {
        const char* key = search.keywords[i];
        const bool given = d.contains(key);
        if (!given && i < search.required)
            throw_python_error("EMLRT:runTime:WrongNumberOfInputs",
                               std::string(search.name) + " needs the argument \"" + key + "\"");
        // Borrowed: the job's dict holds the value, the interpreter None.
        values.push_back(given ? py::handle(d[key].ptr()) : py::handle(Py_None));
        found += given;
    }
    if (found != d.size()) {
        for (const auto item : d) {
            const std::string key = py::str(item.first);
            const auto& known = search.keywords;
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            const std::string why = key == "rng" ? " (each job draws from a stream of its own: "
                                                   "see batch's seed)"
                                                 : "";
            throw_python_error("EMLRT:runTime:WrongNumberOfInputs",
                               std::string(search.name) + " takes no argument \"" + key + "\"" +
                                   why + "; its arguments are " + keyword_list(search));
        }
    }
    return std::make_unique<search_arguments>(search, values, &cache);
}

// The exception object of a job's failure; its message tells of the job's
// arguments where they were made.
py::object exception_of(const std::exception_ptr& error, const search_arguments* args)
{
    try {
        std::rethrow_exception(error);
    } catch (const host_error& e) {
        return python_exception(e.identifier(), args ? user_message(e, *args) : e.message());
    } catch (const std::bad_alloc&) {
        return python_exception(error_id::out_of_memory, "out of memory");
    } catch (const std::exception& e) {
        return py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(e.what());
    }
}

// A worker's polish jobs run on a full team (four) whatever OMP_NUM_THREADS
// says, so that their results do not depend on the machine.
void ask_for_full_polish_teams() { omp_set_num_threads(polish_searcher::stream_count); }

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

py::object result_object(const search_definition& search, const search_outcome& out)
{
    py::array_t<double> values(8);
    std::copy(out.values.begin(), out.values.end(), values.mutable_data());
    if (search.result == result_form::values) return values;
    const py::module_ results = py::module_::import("drivefit._results");
    if (search.result == result_form::values_and_cost)
        return results.attr("SearchResult")(values, out.cost);
    const optimize::optimize_result& r = out.optimized;
    const py::object local_optimum =
        out.discrete ? py::object(py::bool_(r.local_optimum)) : py::object(py::none());
    py::object setting = values;
    if (out.complex_drive) {
        py::array_t<std::complex<double>> drives(8);
        std::copy(r.drive.begin(), r.drive.end(), drives.mutable_data());
        setting = drives;
    }
    if (!out.certify)
        return results.attr("optimize_result")(setting, r.cost, r.evaluations, r.starts_run, r.seconds,
                                               optimize::stop_name(r.why), local_optimum, r.threads);
    return results.attr("optimize_result")(setting, r.cost, r.evaluations, r.starts_run, r.seconds,
                                           optimize::stop_name(r.why), local_optimum, r.threads,
                                           r.certified, r.lower_bound, r.nodes);
}

namespace {

// One batch: the pool's threads run the jobs while the calling thread, which
// holds the GIL, converts them in job order; then it waits, reports
// progress and looks for Ctrl-C; at the end it builds the results.
class batch_run {
public:
    batch_run(const search_definition& search, std::size_t n, std::uint32_t seed,
              std::uint32_t first_index)
        : search_(search), slots_(n), seed_(seed), first_index_(first_index)
    {
    }

    // Runs every job on `workers` threads; returns the error that ended the
    // batch early (Ctrl-C, or a progress callback that raised), if any.
    std::optional<py::error_already_set> run(const py::sequence& jobs, int workers,
                                             const py::object& progress)
    {
        std::optional<py::error_already_set> abort;
        const interrupt_watch watch;
        // The batch's searches stop when the caller's do, or when it ends early.
        interrupt_request stop_request(&watch.request());
        stop_request_ = &stop_request;
        const auto wanted = static_cast<std::size_t>(std::max(1, workers));
        worker_team team(*this, std::min(slots_.size(), wanted));
        try {
            convert(jobs);
        } catch (py::error_already_set& e) {
            abort.emplace(std::move(e));
        }
        py::gil_scoped_release nogil;
        if (!abort) abort = wait(progress);
        if (abort) stop_all();
        team.join();
        return abort;
    }

    py::list results() const
    {
        py::list out(slots_.size());
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const job_slot& slot = slots_[i];
            if (slot.failure)
                out[i] = slot.failure;
            else if (slot.search_error)
                out[i] = exception_of(slot.search_error, slot.args.get());
            else
                out[i] = result_object(search_, slot.outcome);
        }
        return out;
    }

    std::size_t finished() const { return finished_; }

private:
    // The pool's threads, as many as asked for or as the system starts, and
    // joined however the batch ends: one left by an error stops its jobs first.
    class worker_team {
    public:
        worker_team(batch_run& batch, std::size_t wanted) : batch_(batch)
        {
            threads_.reserve(wanted);
            std::string refusal;
            for (std::size_t t = 0; t < wanted; ++t) {
                try {
                    threads_.emplace_back([&batch] { batch.work(); });
                } catch (const std::exception& e) {
                    refusal = e.what();
                    break;
                }
            }
            if (wanted > 0 && threads_.empty())
                throw_python_error(error_id_invalid_option,
                                   "argument \"workers\": the system starts no thread for the "
                                   "batch (" + refusal + ")");
        }
        ~worker_team()
        {
            if (threads_.empty()) return;
            batch_.stop_all();
            join();
        }
        worker_team(const worker_team&) = delete;
        worker_team& operator=(const worker_team&) = delete;

        void join()
        {
            for (auto& t : threads_) t.join();
            threads_.clear();
        }

    private:
        batch_run& batch_;
        std::vector<std::thread> threads_;
    };

    // With the GIL: each job's arguments, published to the pool as they are made.
    void convert(const py::sequence& jobs)
    {
        conversion_cache cache;
        std::size_t published_count = 0;
        auto published = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            try {
                slots_[i].args = job_arguments(search_, jobs[i], cache);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception)) throw;  // KeyboardInterrupt ends the batch
                slots_[i].failure = e.value();
            } catch (...) {
                // Whatever else refused the job (running out of memory, say) is its own.
                slots_[i].failure = exception_of(std::current_exception(), nullptr);
            }
            // Published a chunk (or a moment's worth) at a time: waking the
            // waiting threads for every job would have them fight over the
            // lock instead of working.
            const auto now = std::chrono::steady_clock::now();
            if (i + 1 - published_count >= publish_chunk || now - published >= publish_interval ||
                i + 1 == slots_.size()) {
                published_count = i + 1;
                published = now;
                bool someone_waits;
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    converted_ = i + 1;
                    someone_waits = waiting_ > 0;
                }
                if (someone_waits) converted_signal_.notify_all();
            }
            // Converting large stacks takes a while: Ctrl-C meanwhile ends the batch.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    }

    // On a thread of the pool: job after job, each as soon as it is converted.
    void work()
    {
        const interrupt_scope answer_to(*stop_request_);
        ask_for_full_polish_teams();
        while (!stop_) {
            const std::size_t i = next_++;
            if (i >= slots_.size()) return;
            {
                std::unique_lock<std::mutex> hold(lock_);
                ++waiting_;
                converted_signal_.wait(hold, [&] { return converted_ > i || stop_; });
                --waiting_;
            }
            job_slot& slot = slots_[i];
            if (!stop_ && slot.args) {
                const auto index = first_index_ + static_cast<std::uint32_t>(i);
                mt19937_state stream = job_stream(seed_, index);
                try {
                    slot.outcome = slot.args->definition().kind == search_name::level_search_polish
                                       ? run_search(*slot.args, stream, job_team(seed_, index))
                                       : run_search(*slot.args, stream);
                } catch (...) {
                    slot.search_error = std::current_exception();
                }
            }
            // The caller looks now and then anyway; the last job wakes it.
            bool last;
            {
                std::lock_guard<std::mutex> hold(lock_);
                last = ++finished_ == slots_.size();
            }
            if (last) finished_signal_.notify_one();
        }
    }

    // Without the GIL, until every job finished.
    std::optional<py::error_already_set> wait(const py::object& progress)
    {
        std::unique_lock<std::mutex> hold(lock_);
        while (finished_ < slots_.size()) {
            finished_signal_.wait_for(hold, poll_interval);
            hold.unlock();
            {
                py::gil_scoped_acquire gil;
                try {
                    if (!progress.is_none()) progress(finished_.load());
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    return std::move(e);
                }
            }
            hold.lock();
        }
        return std::nullopt;
    }

    // No new job starts, and the running searches stop at their next look.
    void stop_all()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        stop_request_->set(true);
        converted_signal_.notify_all();
    }

    const search_definition& search_;
    std::vector<job_slot> slots_;
    const std::uint32_t seed_, first_index_;
    interrupt_request* stop_request_ = nullptr;  // the running batch's
    std::mutex lock_;
    std::condition_variable converted_signal_, finished_signal_;
    std::size_t converted_ = 0;  // under lock_
    int waiting_ = 0;            // threads waiting for a conversion, under lock_
    std::atomic<std::size_t> next_{0}, finished_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace

py::list run_batch(const search_definition& search, const py::sequence& jobs, std::uint32_t seed,
                   std::uint32_t first_index, int workers, const py::object& progress)
{
    batch_run batch(search, jobs.size(), seed, first_index);
    if (auto abort = batch.run(jobs, workers, progress)) throw std::move(*abort);
    if (!progress.is_none()) progress(batch.finished());
    return batch.results();
}

}  // namespace drivefit::python
