#include "refine/thread_streams.hpp"

#include "refine/parallel_loop.hpp"

namespace drivefit {

team_streams::team_streams()
{
    for (int t = 0; t < count; ++t) mt_seed(of_thread(t), static_cast<std::uint32_t>(t) + 1);
}

mt19937_state& team_streams::of_calling_thread()
{
    // The loops that draw from these streams ask for at most `count` threads.
    return of_thread(thread_number());
}

team_streams::states team_streams::all() const
{
    states out;
    for (int t = 0; t < count; ++t) out[static_cast<std::size_t>(t)] = of_thread(t);
    return out;
}

void team_streams::set_all(const states& streams)
{
    for (int t = 0; t < count; ++t) of_thread(t) = streams[static_cast<std::size_t>(t)];
}

}  // namespace drivefit
