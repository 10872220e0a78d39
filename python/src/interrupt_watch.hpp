// Ctrl-C during a search.
//
// A search runs without the GIL, so Python's own handler only notes a SIGINT
// for later. While a watch is alive, the process's SIGINT handler also asks
// the running searches to stop (they look after every bead and move). That
// handler is put in front of the one it finds (Python's, or a user's) and
// calls it, so Python still sees the signal; a watch that finds it replaced
// puts it in front again. A handler that ignores the signal or leaves it to
// the system is left alone.
#pragma once

namespace drivefit::python {

class interrupt_watch {
public:
    interrupt_watch();
    ~interrupt_watch();
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;
};

// With the GIL held, after a search ended by an interruption: runs Python's
// signal handlers (which raise KeyboardInterrupt by default) and raises
// KeyboardInterrupt if they did not raise. Throws py::error_already_set.
[[noreturn]] void raise_interruption();

}  // namespace drivefit::python
