// The searches of the C++ API share no state: the same searches run on
// several threads at once, each with streams of its own, give the bits they
// give one after the other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <drivefit/searches.hpp>

using namespace drivefit;

namespace {

bead_model random_model(std::int32_t beads, std::uint32_t seed)
{
    mt19937_state g(seed);
    const auto entry = [&] { return (mt_uniform(g) - 0.5) * 1e-13; };
    bead_model m(beads);
    for (auto* v : {&m.px, &m.py, &m.fx, &m.fy})
        for (double& x : *v) x = entry();
    return m;
}

difference_constraints loose_constraints()
{
    difference_constraints c;
    c.A[0] = 1.0;  // d(1) <= 20: every start is feasible
    c.b[0] = 20.0;
    return c;
}

// Every value a job computed, as bits.
using job_bits = std::vector<std::uint64_t>;

void append(job_bits& out, const channel_values& v)
{
    for (double x : v) {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        out.push_back(b);
    }
}

void append(job_bits& out, const search_result& r)
{
    append(out, r.values);
    append(out, channel_values{r.cost});
}

// One job: a search of each kind from a stream seeded with `seed`, and two
// calls of a polish searcher of its own (the second continues its streams).
job_bits run_job(const bead_model& model, std::uint32_t seed)
{
    job_bits out;
    const channel_values start = {3, 17, 10, 0, 20, 5, 12, 8};
    mt19937_state stream(seed);
    append(out, level_search(model, start, stream));
    append(out, angle_search(model, 10.0, channel_values{1, 2, 3, 4, 5, 6, 7, 8}, stream));
    append(out, level_search_multi(model, stream));
    append(out, angle_search_multi(model, stream));
    polish_searcher polish;
    append(out, polish.search(model, loose_constraints()));
    append(out, polish.search(model, loose_constraints()));
    return out;
}

}  // namespace

TEST(ReentrantSearches, ConcurrentSearchesGiveTheSequentialBits)
{
    constexpr int jobs = 6;
    std::vector<bead_model> models;
    for (int j = 0; j < jobs; ++j) models.push_back(random_model(3 + j, 100u + j));

    std::vector<job_bits> sequential(jobs);
    for (int j = 0; j < jobs; ++j) sequential[j] = run_job(models[j], 2026u + j);

    std::vector<job_bits> concurrent(jobs);
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&, j] { concurrent[j] = run_job(models[j], 2026u + j); });
    for (std::thread& t : threads) t.join();

    for (int j = 0; j < jobs; ++j) EXPECT_EQ(concurrent[j], sequential[j]) << "job " << j;
}

// A search advances the stream it is handed and nothing else: two searchers
// made alike give alike results, and a stream copied before a search replays it.
TEST(ReentrantSearches, StreamsAndSearchersAreValues)
{
    const bead_model model = random_model(4, 7u);
    mt19937_state stream(5u);
    const mt19937_state before = stream;
    const channel_values first = level_search_multi(model, stream);
    EXPECT_NE(std::memcmp(&before, &stream, sizeof stream), 0);
    mt19937_state replay = before;
    EXPECT_EQ(level_search_multi(model, replay), first);
    EXPECT_EQ(std::memcmp(&replay, &stream, sizeof stream), 0);

    polish_searcher a, b;
    const channel_values a1 = a.search(model, loose_constraints());
    EXPECT_EQ(b.search(model, loose_constraints()), a1);
    polish_searcher moved = std::move(a);
    EXPECT_EQ(moved.search(model, loose_constraints()), b.search(model, loose_constraints()));
}
