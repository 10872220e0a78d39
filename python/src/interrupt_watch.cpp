#include "interrupt_watch.hpp"

#include <pybind11/pybind11.h>

#include <mutex>

#include "host/standalone_host.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#define DRIVEFIT_HAVE_SIGACTION 1
#endif

namespace drivefit::python {

namespace {

std::mutex watch_lock;
int watch_count = 0;

#ifdef DRIVEFIT_HAVE_SIGACTION
struct sigaction replaced {};
bool installed = false;

extern "C" void on_interrupt(int signal, siginfo_t* info, void* context)
{
    standalone::set_interrupt_requested(true);  // a lock-free atomic store
    if (replaced.sa_flags & SA_SIGINFO)
        replaced.sa_sigaction(signal, info, context);
    else if (replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN)
        replaced.sa_handler(signal);
}

void install()
{
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    const bool handled = (current.sa_flags & SA_SIGINFO) ||
                         (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (!handled) return;
    replaced = current;
    struct sigaction ours {};
    ours.sa_sigaction = on_interrupt;
    ours.sa_flags = SA_SIGINFO | (current.sa_flags & SA_ONSTACK);
    sigemptyset(&ours.sa_mask);
    installed = sigaction(SIGINT, &ours, nullptr) == 0;
}

void uninstall()
{
    if (!installed) return;
    // Someone who replaced our handler meanwhile keeps theirs.
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == on_interrupt)
        sigaction(SIGINT, &replaced, nullptr);
    installed = false;
}
#else
void install() {}
void uninstall() {}
#endif

}  // namespace

interrupt_watch::interrupt_watch()
{
    std::lock_guard<std::mutex> hold(watch_lock);
    if (watch_count++ == 0) {
        standalone::set_interrupt_requested(false);
        install();
    }
}

interrupt_watch::~interrupt_watch()
{
    std::lock_guard<std::mutex> hold(watch_lock);
    if (--watch_count == 0) {
        uninstall();
        // A signal that came as the last search ended is Python's alone.
        standalone::set_interrupt_requested(false);
    }
}

void raise_interruption()
{
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw pybind11::error_already_set();
}

}  // namespace drivefit::python
