#include "refine/logical_team.hpp"

#include <omp.h>

#include <atomic>

#include "host/host.hpp"

namespace drivefit {

namespace {

// The process in which this module's regions started the pool (0: none
// yet), the process found to be a forked child of the pool's owner, and the
// process in which threads were found unable to start (0: none). The record
// every module of the process shares is the host's (pool_owner_process);
// these only spare a call the look-up.
std::atomic<std::int64_t> pool_process{0};
std::atomic<std::int64_t> forked_process{0};
std::atomic<std::int64_t> threadless_process{0};

// Trivially destructible, so that the library can still be unloaded.
thread_local int current_number = 0;
thread_local int current_size = 1;

}  // namespace

int logical_team_size(int requested_threads)
{
    int size = omp_get_max_threads();
    if (requested_threads < size) size = requested_threads;
    if (size > team_constants.max_size) size = team_constants.max_size;
    return size < 1 ? 1 : size;
}

iteration_block static_block(int logical_thread, int team_size, std::int32_t first,
                             std::int32_t last)
{
    if (last < first) return {first, last};
    // 64-bit, since a range across all of int32 has more iterations than int32 can hold.
    const std::int64_t count = std::int64_t{last} - first + 1;
    const std::int64_t base = count / team_size;
    const std::int64_t extra = count % team_size;
    const std::int64_t t = logical_thread;
    // Iterations 1 to 10 on 4 threads: base = 2, extra = 2, so thread 2 begins at offset 6 and
    // gets 7 to 8.
    const std::int64_t begin = t < extra ? t * (base + 1) : t * base + extra;
    const std::int64_t length = t < extra ? base + 1 : base;
    return {static_cast<std::int32_t>(first + begin),
            static_cast<std::int32_t>(first + begin + length - 1)};
}

bool pool_usable()
{
    const std::int64_t self = process_id();
    if (pool_process.load() == self) return true;
    if (forked_process.load() == self || threadless_process.load() == self) return false;
    // A pool started by any module of this process, or of the process this
    // one was forked from.
    const std::int64_t owner = pool_owner_process();
    if (owner == self) return true;
    // Our own record too: it survives should the shared one be removed.
    const std::int64_t own = pool_process.load();
    if (owner != 0 || own != 0) {
        forked_process.store(self);
        return false;
    }
    if (threads_can_start()) return true;
    threadless_process.store(self);
    return false;
}

void note_pool_started()
{
    const std::int64_t self = process_id();
    if (pool_process.exchange(self) != self) record_pool_owner();
}

int logical_thread_number() { return current_number; }
int logical_team_size_now() { return current_size; }

logical_thread_scope::logical_thread_scope(int number, int size)
    : outer_number_(current_number), outer_size_(current_size)
{
    current_number = number;
    current_size = size;
}

logical_thread_scope::~logical_thread_scope()
{
    // Putting back the saved pair lets scopes nest.
    current_number = outer_number_;
    current_size = outer_size_;
}

}  // namespace drivefit
