/*
 * Hands out start numbers from a shared atomic counter, first to the calling thread and then to a
 * team, and counts the finished starts of each round under a lock. Whichever thread completes the
 * earliest undecided round asks the caller whether to stop, and the answer reaches the other
 * workers through an atomic round number.
 */
#include "optimize/start_schedule.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include "refine/parallel_loop.hpp"

namespace drivefit::optimize {

std::int32_t run_starts(const call_context& ctx, int threads, std::int32_t count,
                        std::int32_t round_size, const start_body& run, const round_check& stop,
                        std::int32_t solo_rounds)
{
    if (count <= 0) return 0;
    // Rounded up, so the last round may be short: 10 starts in rounds of 4 make 3 rounds, the last
    // of 2. round_size must be positive.
    const std::int32_t rounds = (count + round_size - 1) / round_size;
    constexpr std::int32_t none = std::numeric_limits<std::int32_t>::max();
    std::atomic<std::int32_t> next{0};
    std::atomic<std::int32_t> stop_round{none};
    // A start that raised (an interruption takes one thread only) ends the
    // search: no thread takes another start.
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::vector<std::int32_t> finished(static_cast<std::size_t>(rounds), 0);
    std::int32_t decided = 0;  // rounds looked at so far, in order

    auto round_length = [&](std::int32_t r) { return std::min(round_size, count - r * round_size); };
    auto finish = [&](std::int32_t s) {
        const std::lock_guard<std::mutex> hold(lock);
        ++finished[static_cast<std::size_t>(s / round_size)];
        // A later round that fills first waits here until those before it are decided, so one call
        // may decide several rounds. The lock keeps calls to stop from overlapping.
        while (decided < rounds && stop_round.load() == none &&
               finished[static_cast<std::size_t>(decided)] == round_length(decided)) {
            if (stop(decided * round_size + round_length(decided) - 1)) stop_round.store(decided);
            ++decided;
        }
    };
    // The first rounds on the calling thread: a search that ends there
    // starts no team.
    const std::int32_t solo = std::min(count, solo_rounds * round_size);
    for (std::int32_t s = 0; s < solo && stop_round.load() == none; ++s) {
        run(ctx, s);
        finish(s);
    }
    next.store(solo);
    auto worker = [&](const call_context& c, std::int32_t) {
        for (;;) {
            const std::int32_t s = next.fetch_add(1);
            // While no round has stopped, stop_round holds the largest int32 and the last test
            // cannot hold.
            if (s >= count || failed.load() || s / round_size > stop_round.load()) return;
            try {
                run(c, s);
            } catch (...) {
                failed.store(true);
                throw;
            }
            finish(s);
        }
    };
    const int team = std::max(1, std::min<int>(threads, count - solo));
    // Each iteration is a whole worker that draws starts until none remain, not a single start.
    if (stop_round.load() == none && solo < count) parallel_loop(ctx, team, 0, team - 1, worker);
    const std::int32_t r = stop_round.load();
    return r == none ? count : std::min(count, (r + 1) * round_size);
}

}  // namespace drivefit::optimize
