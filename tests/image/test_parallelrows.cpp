// Rows spread over threads: every row once, failures stop the rest, and
// calls inside calls or beside another spread stay on their own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "parallelrows.h"

namespace {

// Checks PforRows, which hands a callback half-open runs of rows from y0 up to y1, possibly on
// several threads at once, and ProwThreads, which picks the number of threads. Callbacks therefore
// count in atomics or take a lock. The work figure is per row, and kBig is large enough to make
// spreading worthwhile, so the tests can meet real concurrency.
const double kBig = 1 << 20; // work a row that surely earns threads

TEST(ParallelRows, EveryRowExactlyOnceForAnyCount)
{
    // With 0 rows the call still succeeds, and the callback must not see an empty run.
    for (int rows : {0, 1, 2, 7, 64, 1000, 4321}) {
        std::vector<std::atomic<int>> seen(rows);
        ASSERT_TRUE(PforRows(rows, kBig, [&](int y0, int y1) {
            EXPECT_LT(y0, y1);
            for (int y = y0; y < y1; y++)
                seen[y].fetch_add(1);
            return true;
        }));
        for (int y = 0; y < rows; y++)
            ASSERT_EQ(seen[y].load(), 1) << "row " << y << " of " << rows;
    }
}

TEST(ParallelRows, ThreadsFollowTheWork)
{
    // Little work stays on one thread, and so does a single row however heavy. The count is never
    // above 8 or the number of rows.
    EXPECT_EQ(ProwThreads(1000, 1), 1);
    EXPECT_EQ(ProwThreads(1, kBig), 1);
    EXPECT_EQ(ProwThreads(1000, 0), 1);
    EXPECT_LE(ProwThreads(1000, kBig), 8);
    EXPECT_GE(ProwThreads(1000, kBig), 1);
    EXPECT_LE(ProwThreads(3, kBig), 3);
}

TEST(ParallelRows, AFailedRunFailsTheCall)
{
    std::atomic<int> calls{0};
    EXPECT_FALSE(PforRows(4000, kBig, [&](int y0, int y1) {
        calls.fetch_add(1);
        // Only the run that holds row 100 fails, wherever the rows are split.
        return !(y0 <= 100 && 100 < y1);
    }));
    EXPECT_GE(calls.load(), 1);
}

TEST(ParallelRows, NestedCallsRunOnTheirCallersThread)
{
    std::mutex m;
    bool nestedSpread = false;
    ASSERT_TRUE(PforRows(64, kBig, [&](int y0, int y1) {
        const std::thread::id outer = std::this_thread::get_id();
        for (int y = y0; y < y1; y++)
            PforRows(100, kBig, [&](int, int) {
                // Any inner run on a thread other than its caller's shows that the nested call
                // spread.
                if (std::this_thread::get_id() != outer) {
                    std::lock_guard<std::mutex> g(m);
                    nestedSpread = true;
                }
                return true;
            });
        return true;
    }));
    EXPECT_FALSE(nestedSpread);
}

TEST(ParallelRows, TwoCallersAtOnceBothFinishEveryRow)
{
    std::vector<std::atomic<int>> a(3000), b(3000);
    auto fill = [](std::vector<std::atomic<int>>& v) {
        return PforRows((int)v.size(), kBig, [&v](int y0, int y1) {
            for (int y = y0; y < y1; y++)
                v[y].fetch_add(1);
            return true;
        });
    };
    bool okB = false;
    std::thread other([&] { okB = fill(b); });
    const bool okA = fill(a);
    // The join makes okB and the counts in b ready to read here.
    other.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    for (int y = 0; y < 3000; y++) {
        ASSERT_EQ(a[y].load(), 1);
        ASSERT_EQ(b[y].load(), 1);
    }
}

} // namespace
