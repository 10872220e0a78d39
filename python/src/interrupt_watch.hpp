// Ctrl-C during a search, delivered to the caller it was meant for.
//
// A search runs without the GIL, so Python's own handler only notes a SIGINT
// for the main thread to act on later. While a watch is alive on the main
// thread, the process's SIGINT handler also asks the main thread's searches
// to stop (they look after every bead and move); the searches of other
// threads, and their batches, run on. That handler is put in front of the one
// it finds (Python's, or a user's) and calls it, so Python still sees the
// signal; a watch that finds it replaced puts it in front again. A handler
// that ignores the signal or leaves it to the system is left alone.
#pragma once

#include <drivefit/interrupt_request.hpp>

namespace drivefit::python {

// Made with the GIL held on the caller's thread, where the searches it
// watches run (or whose batch's threads answer to request()).
class interrupt_watch {
public:
    interrupt_watch();
    ~interrupt_watch();
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

    // The caller's request: Ctrl-C sets it on the main thread.
    const interrupt_request& request() const { return *request_; }

private:
    bool on_main_thread_;
    interrupt_request own_;  // another thread's, which no signal sets
    const interrupt_request* request_;
    interrupt_scope scope_;
};

// Notes which thread is Python's main thread; called with the GIL at import.
void note_main_thread();

// With the GIL held, after a search ended by an interruption: runs Python's
// signal handlers (which raise KeyboardInterrupt by default) and raises
// KeyboardInterrupt if they did not raise. Throws py::error_already_set.
[[noreturn]] void raise_interruption();

}  // namespace drivefit::python
