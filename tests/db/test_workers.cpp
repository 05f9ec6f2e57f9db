// Helper threads kept between jobs: every share of a job is done once,
// round after round, by however many helpers took it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dbworkers.h"

namespace {

// Items handed out one at a time, each counted where it was done.
struct Shares {
    explicit Shares(size_t n) : done(n) {}
    void Take()
    {
        for (size_t k; (k = next.fetch_add(1)) < done.size();)
            done[k]++;
    }
    std::vector<int> done;
    std::atomic<size_t> next{0};
};

TEST(Workers, EveryShareIsDoneOnceInEveryRound)
{
    DBWorkers pool;
    for (int round = 0; round < 200; round++) {
        const int helpers = round % 5;
        Shares shares(257);
        const int asked = pool.Start(helpers, [&shares] { shares.Take(); });
        EXPECT_EQ(asked, helpers);
        shares.Take();
        pool.Wait();
        for (int d : shares.done)
            ASSERT_EQ(d, 1) << "round " << round;
    }
}

TEST(Workers, AJobWithoutHelpersIsTheCallersAlone)
{
    DBWorkers pool;
    std::atomic<int> ran{0};
    EXPECT_EQ(pool.Start(0, [&ran] { ran++; }), 0);
    pool.Wait();
    EXPECT_EQ(ran.load(), 0);
}

// Helpers run the job once each; one that has not taken it by the Wait
// never runs it, not even in a later round.
TEST(Workers, EachHelperRunsAJobAtMostOnce)
{
    DBWorkers pool;
    std::atomic<int> ran{0};
    EXPECT_EQ(pool.Start(3, [&ran] { ran++; }), 3);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ran.load() < 3 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    pool.Wait();
    EXPECT_EQ(ran.load(), 3);
    for (int round = 0; round < 100; round++) {
        std::atomic<int> now{0};
        pool.Start(3, [&now] { now++; });
        pool.Wait();
        EXPECT_LE(now.load(), 3);
    }
    EXPECT_EQ(ran.load(), 3);
}

} // namespace
