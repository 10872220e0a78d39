// Who an interruption reaches: the process-wide request every running
// search, a caller's own request the searches of that caller only.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <drivefit/searches.hpp>

#include "api_models.hpp"

using namespace drivefit;
using drivefit::testing::loose_constraints;
using drivefit::testing::random_model;

namespace {

// How a search on a thread of its own ended: "finished" or the identifier
// of its error.
using search_job = std::function<void()>;

std::string outcome_of(const search_job& job)
{
    try {
        job();
        return "finished";
    } catch (const host_error& e) {
        return e.identifier();
    }
}

// Runs the jobs at once, each on a thread of its own under the request
// given for it (null: none), calls `meanwhile` once every one has started,
// and returns how each ended.
std::vector<std::string> run_at_once(const std::vector<search_job>& jobs,
                                     const std::vector<const interrupt_request*>& requests,
                                     const std::function<void()>& meanwhile)
{
    std::vector<std::string> outcomes(jobs.size());
    std::atomic<std::size_t> started{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < jobs.size(); ++t)
        threads.emplace_back([&, t] {
            const interrupt_request none;
            const interrupt_scope scope(requests[t] ? *requests[t] : none);
            ++started;
            outcomes[t] = outcome_of(jobs[t]);
        });
    while (started < jobs.size()) std::this_thread::yield();
    meanwhile();
    for (auto& t : threads) t.join();
    return outcomes;
}

}  // namespace

// Each of these searches runs for seconds on this model; once asked, each
// stops at its next look.
TEST(InterruptRequests, TheProcessWideRequestStopsEveryRunningSearch)
{
    const bead_model model = random_model(4000, 3);
    std::vector<search_job> jobs;
    for (std::uint32_t t = 0; t < 4; ++t)
        jobs.push_back([&model, t] {
            mt19937_state stream(t + 1);
            level_search_multi(model, stream);
        });
    const auto outcomes = run_at_once(jobs, {nullptr, nullptr, nullptr, nullptr},
                                      [] { set_interrupt_requested(true); });
    set_interrupt_requested(false);
    EXPECT_EQ(outcomes, std::vector<std::string>(4, error_id::interrupted));
}

TEST(InterruptRequests, ACallersRequestStopsItsOwnSearchesAndNoOther)
{
    // Two callers, each a search and a polish (whose team runs on threads
    // of its own); only the first caller, whose searches run for seconds, is
    // asked to stop. A batch's request is the child of its caller's: asking
    // the caller stops the batch too.
    const bead_model large = random_model(4000, 3), small = random_model(300, 4);
    const auto search = [](const bead_model& model) {
        mt19937_state stream(9);
        return level_search_multi(model, stream);
    };
    const auto polish = [](const bead_model& model) {
        polish_searcher searcher;
        return searcher.search(model, loose_constraints());
    };
    channel_values searched{}, polished{};
    interrupt_request asked, caller, other;
    const interrupt_request batch(&caller);
    const auto outcomes = run_at_once(
        {[&] { search(large); }, [&] { polish(large); }, [&] { searched = search(small); },
         [&] { polished = polish(small); }},
        {&batch, &asked, &other, &other}, [&] {
            caller.set(true);
            asked.set(true);
        });
    EXPECT_EQ(outcomes, (std::vector<std::string>{error_id::interrupted, error_id::interrupted,
                                                  "finished", "finished"}));
    EXPECT_EQ(searched, search(small));
    EXPECT_EQ(polished, polish(small));
    caller.set(false);
    EXPECT_FALSE(batch.is_set());
}
