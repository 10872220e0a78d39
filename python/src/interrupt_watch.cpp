#include "interrupt_watch.hpp"

#include <pybind11/pybind11.h>

#include <atomic>
#include <mutex>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>

#include <csignal>
#define DRIVEFIT_HAVE_SIGACTION 1
#endif

namespace drivefit::python {

namespace {

// The main thread's searches answer to this request while it has watches.
interrupt_request main_thread_request;
std::atomic<int> main_thread_watches{0};
unsigned long main_thread_ident = 0;

#ifdef DRIVEFIT_HAVE_SIGACTION
std::mutex install_lock;
struct sigaction replaced {};

extern "C" void on_interrupt(int signal, siginfo_t* info, void* context)
{
    if (main_thread_watches.load() > 0) main_thread_request.set(true);  // lock-free stores
    if (replaced.sa_flags & SA_SIGINFO)
        replaced.sa_sigaction(signal, info, context);
    else if (replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN)
        replaced.sa_handler(signal);
}

bool is_ours(const struct sigaction& a)
{
    return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == on_interrupt;
}

// A child forked by another thread has that thread for its main thread,
// and none of the old main thread's watches.
extern "C" void after_fork_in_child()
{
    const unsigned long forking_thread = PyThread_get_thread_ident();
    if (forking_thread == main_thread_ident) return;
    main_thread_ident = forking_thread;
    main_thread_watches = 0;
    main_thread_request.set(false);
}

// Puts on_interrupt in front of the present handler, unless it is already there.
void ensure_installed()
{
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0 || is_ours(current)) return;
    std::lock_guard<std::mutex> hold(install_lock);
    // Asked again under the lock, since another thread may have installed the handler in between;
    // saving on_interrupt as its own predecessor would make it call itself without end.
    if (sigaction(SIGINT, nullptr, &current) != 0 || is_ours(current)) return;
    const bool handled = (current.sa_flags & SA_SIGINFO) ||
                         (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (!handled) return;
    // Saved before the handler goes in, because on_interrupt may run as soon as it is installed
    // and reads this to pass the signal on.
    replaced = current;
    struct sigaction ours {};
    ours.sa_sigaction = on_interrupt;
    ours.sa_flags = SA_SIGINFO | (current.sa_flags & SA_ONSTACK);
    sigemptyset(&ours.sa_mask);
    sigaction(SIGINT, &ours, nullptr);
}
#else
void ensure_installed() {}
#endif

bool on_main_thread() { return PyThread_get_thread_ident() == main_thread_ident; }

}  // namespace

void note_main_thread()
{
    namespace py = pybind11;
    main_thread_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
#ifdef DRIVEFIT_HAVE_SIGACTION
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
#endif
}

interrupt_watch::interrupt_watch()
    : on_main_thread_(on_main_thread()),
      request_(on_main_thread_ ? &main_thread_request : &own_),
      scope_(*request_)
{
    if (!on_main_thread_) return;
    // A signal from before the first watch was Python's alone.
    if (main_thread_watches.load() == 0) main_thread_request.set(false);
    ++main_thread_watches;
    ensure_installed();
}

interrupt_watch::~interrupt_watch()
{
    // Nor is one that came as the last search ended ours to keep.
    if (on_main_thread_ && --main_thread_watches == 0) main_thread_request.set(false);
}

void raise_interruption()
{
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw pybind11::error_already_set();
}

}  // namespace drivefit::python
