// Requests to stop the searches of one caller.
//
// Beside the process-wide request of set_interrupt_requested, which every
// running search answers to, a caller (a thread, a batch of searches) may
// hold a request of its own. A search answers to the request of the
// interrupt_scope alive on the thread that runs it, and the threads it
// starts answer to it too; a request also answers to its parent's. Setting
// one stops those searches and no other.
#pragma once

#include <atomic>

namespace drivefit {

class interrupt_request {
public:
    explicit interrupt_request(const interrupt_request* parent = nullptr) noexcept
        : parent_(parent)
    {
    }
    ~interrupt_request() { set(false); }
    interrupt_request(const interrupt_request&) = delete;
    interrupt_request& operator=(const interrupt_request&) = delete;

    // Asks (true) or stops asking (false). Lock-free: a signal handler may call it.
    void set(bool on) noexcept;
    // This request or one of its parents' is set.
    bool is_set() const noexcept;

private:
    std::atomic<bool> on_{false};
    const interrupt_request* parent_;
};

// While alive, the searches run on this thread answer to `request`; the
// scope it replaced takes over again when it ends.
class interrupt_scope {
public:
    explicit interrupt_scope(const interrupt_request& request) noexcept;
    ~interrupt_scope();
    interrupt_scope(const interrupt_scope&) = delete;
    interrupt_scope& operator=(const interrupt_scope&) = delete;

private:
    const interrupt_request* replaced_;
};

}  // namespace drivefit
