// The codecs' generator against the C library's rand()/srand().
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "jrandom.h"

namespace {

// Seeds both generators alike and compares them draw by draw, so the first mismatch stops the test
// with its seed and position. The sequence tests take edge seeds, scattered seeds and one long
// run; the others check the range, reseeding, and what state a thread or a JrState carries. A test
// that compares with rand() calls srand first, because rand() keeps one state for the whole
// process.
TEST(JRandom, MatchesTheCLibraryForManySeeds)
{
    const unsigned seeds[] = {0u, 1u, 2u, 3u, 42u, 12345u, 127773u, 16807u, 2147483646u,
                              2147483647u, 2147483648u, 3000000000u, UINT_MAX - 1, UINT_MAX};
    for (unsigned seed : seeds) {
        srand(seed);
        jr_srand(seed);
        for (int i = 0; i < 5000; i++)
            ASSERT_EQ(jr_rand(), rand()) << "seed " << seed << " draw " << i;
    }
    for (unsigned seed = 0; seed < 3000; seed++) {
        // The odd factor, modulo 2^32, spreads the counter over the unsigned range without
        // repeats: 1 gives 2654435761 and 2 gives 1013904226.
        unsigned s = seed * 2654435761u;
        srand(s);
        jr_srand(s);
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(jr_rand(), rand()) << "seed " << s << " draw " << i;
    }
}

TEST(JRandom, MatchesOverALongRun)
{
    srand(7);
    jr_srand(7);
    for (long i = 0; i < 20000000; i++) {
        int a = jr_rand(), b = rand();
        if (a != b)
            FAIL() << "draw " << i << ": " << a << " vs " << b;
    }
}

TEST(JRandom, ValuesStayInRange)
{
    jr_srand(99);
    for (int i = 0; i < 100000; i++) {
        int v = jr_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, JR_MAX);
    }
    EXPECT_EQ(JR_MAX, RAND_MAX);
}

TEST(JRandom, ReseedingRestartsTheSequence)
{
    jr_srand(5);
    int first[8];
    for (int& v : first)
        v = jr_rand();
    jr_srand(5);
    for (int v : first)
        EXPECT_EQ(jr_rand(), v);
}

// A fresh thread starts where an unseeded C library starts: seed 1.
TEST(JRandom, NewThreadStartsAsSeedOne)
{
    srand(1);
    int want[16];
    for (int& v : want)
        v = rand();
    int got[16];
    // No jr_srand here: the first draw must find the thread's state already usable. got is read
    // only after the join.
    std::thread t([&] {
        for (int& v : got)
            v = jr_rand();
    });
    t.join();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got[i], want[i]) << i;
}

// Each thread has its own sequence, untouched by draws in other threads.
TEST(JRandom, ThreadsDoNotShareState)
{
    jr_srand(11);
    int a = jr_rand();
    std::thread t([] {
        jr_srand(99);
        for (int i = 0; i < 1000; i++)
            jr_rand();
    });
    t.join();
    int b = jr_rand();
    jr_srand(11);
    // b was drawn after the other thread had reseeded and drawn 1000 times, so a replay giving a
    // then b shows this thread's position did not move.
    EXPECT_EQ(jr_rand(), a);
    EXPECT_EQ(jr_rand(), b);
}

TEST(JRandom, SeparateStatesAreIndependent)
{
    JrState s, t;
    jr_seed(s, 3);
    jr_seed(t, 3);
    srand(3);
    for (int i = 0; i < 100; i++) {
        int v = rand();
        EXPECT_EQ(jr_next(s), v);
        EXPECT_EQ(jr_next(t), v);
    }
}

} // namespace
