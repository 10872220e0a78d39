// The logical team of a parallel loop.
//
// A loop's team is decided once per call by a rule of its own, not by what
// the OpenMP runtime grants: min(requested, omp_get_max_threads()) logical
// threads, numbered 0 ... size - 1, each with its block of iterations under
// the static schedule. The runtime's threads only carry the logical threads
// out: where it grants fewer (dynamic adjustment, a thread limit) or none
// can be used (a forked child, a stack size too small to start one), the
// logical threads run one after another on the threads there are, each with
// its own number, so results do not depend on the runtime's choices.
#pragma once

#include <cstdint>

namespace drivefit {

// Every constant of the logical team, in one place.
struct logical_team_constants {
    int max_size = 64;  // no loop asks for more logical threads than this
};

inline constexpr logical_team_constants team_constants{};

// The number of logical threads for a request: at least one.
int logical_team_size(int requested_threads);

// The iterations first ... last of one logical thread under the static
// schedule: one contiguous block per thread in thread-number order, the
// first (count mod size) threads one iteration more. Empty when last < first.
struct iteration_block {
    std::int32_t first;
    std::int32_t last;
};
iteration_block static_block(int logical_thread, int team_size, std::int32_t first,
                             std::int32_t last);

// Whether the runtime's pool may be asked for threads in this process: not
// in the child of a fork made after the pool started (its threads stayed in
// the parent, and the runtime would wait for them forever), and not where a
// thread cannot be started (the runtime would end the process). Decided
// before any region asks for a thread, never after.
bool pool_usable();

// Called just before a region asks the runtime for more than one thread:
// the pool then belongs to this process.
void note_pool_started();

// The logical thread that the calling operating-system thread is running:
// its number and its team's size (0 and 1 outside any loop).
int logical_thread_number();
int logical_team_size_now();

// For the length of a scope the calling thread runs logical thread `number`
// of a team of `size`.
class logical_thread_scope {
public:
    logical_thread_scope(int number, int size);
    ~logical_thread_scope();
    logical_thread_scope(const logical_thread_scope&) = delete;
    logical_thread_scope& operator=(const logical_thread_scope&) = delete;

private:
    int outer_number_;
    int outer_size_;
};

}  // namespace drivefit
