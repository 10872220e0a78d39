// What both hosts share: the per-call state, the release list and the
// run-time stack. Only the hosts and the gateways include this.
#pragma once

#include <cstddef>

#include "host/host.hpp"
#include <drivefit/mt19937.hpp>

namespace drivefit {

struct mt19937_blocks;

struct release_entry {
    void** handle;
    release_routine routine;
};

// A plug-in's routine that serialises the host's shared bookkeeping done by
// the threads of a parallel region: it calls routine(data) while holding a
// lock of the plug-in's own.
using locker_routine = void (*)(void (*routine)(void* data), void* data);

struct runtime_state {
    static constexpr std::size_t max_releases = 64;
    static constexpr std::size_t max_call_sites = 32;

    release_entry releases[max_releases];
    std::size_t release_count;
    const call_site* call_sites[max_call_sites];
    std::size_t call_site_depth;
    bool in_parallel_region;  // the state of one thread of a parallel region
    locker_routine locker;    // null: the host's own lock serves
    // The stream the standalone host draws this call's uniforms from (null:
    // its default stream). The mex host draws from the interpreter's.
    mt19937_state* stream;
    // Where a call that has the stream to itself draws from instead: the
    // stream taken over, its uniforms made a block at a time (null: none).
    mt19937_blocks* stream_blocks;
};

// Clears a state for a new call.
void reset_runtime_state(runtime_state& state);

// Calls, newest first, every release routine registered above `mark` and
// forgets them.
void release_down_to(runtime_state& state, std::size_t mark);

}  // namespace drivefit
