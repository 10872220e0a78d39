/*
 * Counts the live watches and keeps a SIGINT handler chained in front of the one it found. The
 * first watch to start clears any leftover interruption request and the last to end clears it
 * again, so a request does not outlive the searches it was meant for. Each new watch checks the
 * handler afresh. Nothing here takes it out again: with no watch alive it merely passes the signal
 * on.
 */
#include "interrupt_watch.hpp"

#include <pybind11/pybind11.h>

#include <atomic>
#include <mutex>

#include "host/standalone_host.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#define DRIVEFIT_HAVE_SIGACTION 1
#endif

namespace drivefit::python {

namespace {

std::atomic<int> watch_count{0};

#ifdef DRIVEFIT_HAVE_SIGACTION
std::mutex install_lock;
struct sigaction replaced {};

extern "C" void on_interrupt(int signal, siginfo_t* info, void* context)
{
    if (watch_count.load() > 0) standalone::set_interrupt_requested(true);  // lock-free stores
    if (replaced.sa_flags & SA_SIGINFO)
        replaced.sa_sigaction(signal, info, context);
    else if (replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN)
        replaced.sa_handler(signal);
}

bool is_ours(const struct sigaction& a)
{
    return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == on_interrupt;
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

}  // namespace

interrupt_watch::interrupt_watch()
{
    if (watch_count++ == 0) standalone::set_interrupt_requested(false);
    ensure_installed();
}

interrupt_watch::~interrupt_watch()
{
    // A signal that came as the last search ended is Python's alone.
    if (--watch_count == 0) standalone::set_interrupt_requested(false);
}

void raise_interruption()
{
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw pybind11::error_already_set();
}

}  // namespace drivefit::python
