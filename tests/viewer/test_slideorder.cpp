// Slide orders without a window: the random order of a show that runs
// once, and whole shows played through the same steps the viewer takes,
// with lrand48 seeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "slideorder.h"

namespace {

bool IsPermutation(std::vector<int> v, int n)
{
    if ((int)v.size() != n)
        return false;
    std::sort(v.begin(), v.end());
    for (int i = 0; i < n; ++i)
        if (v[i] != i)
            return false;
    return true;
}

struct Show {
    std::vector<int> shown; // positions, the first one drawn at the start included
    int last = -1;          // the current position at the end
    bool ended = false;
};

// Plays a show as the viewer's ticks do: the first slide on view, then
// each tick shows the prepared slide and prepares the next, until no
// slides are left or maxTicks have passed.
Show Play(int bits, int n, int current, int maxTicks)
{
    Show s;
    current = FirstSlidePosition(bits, current);
    s.shown.push_back(current);
    std::vector<int> order;
    if ((bits & (SSB_RANDOM | SSB_CONTINUOUS)) == SSB_RANDOM)
        order = RandomSlideOrder(n, current);
    int left = SlidesAtStart(bits, n);
    int prepared = NextSlidePosition(bits, n, current, &left, order);
    for (int tick = 0; tick < maxTicks; ++tick) {
        if (left == 0) {
            s.ended = true;
            break;
        }
        EXPECT_GE(prepared, 0);
        current = prepared;
        s.shown.push_back(current);
        prepared = NextSlidePosition(bits, n, current, &left, order);
    }
    s.last = current;
    return s;
}

} // namespace

TEST(SlideOrder, RandomOrderIsAPermutationFromTheCurrentImage)
{
    struct Case {
        int n, p;
        long seed;
    } cases[] = {{1, 0, 1}, {2, 1, 1}, {3, 0, 7}, {5, 4, 3}, {17, 9, 11}, {100, 0, 5}, {100, 99, 5}};
    for (const Case& c : cases) {
        srand48(c.seed);
        const std::vector<int> order = RandomSlideOrder(c.n, c.p);
        EXPECT_TRUE(IsPermutation(order, c.n)) << c.n;
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order[0], c.p) << c.n;
        srand48(c.seed);
        EXPECT_EQ(RandomSlideOrder(c.n, c.p), order) << "a seed gives its order again";
    }
}

TEST(SlideOrder, RandomOrdersDiffer)
{
    srand48(42);
    const std::vector<int> first = RandomSlideOrder(20, 3);
    bool differs = false;
    for (int i = 0; i < 5 && !differs; ++i)
        differs = RandomSlideOrder(20, 3) != first;
    EXPECT_TRUE(differs);
}

TEST(SlideOrder, NoOrderForABadCountOrPosition)
{
    EXPECT_TRUE(RandomSlideOrder(0, 0).empty());
    EXPECT_TRUE(RandomSlideOrder(-3, 0).empty());
    EXPECT_TRUE(RandomSlideOrder(4, 4).empty());
    EXPECT_TRUE(RandomSlideOrder(4, -1).empty());
    int left = 3;
    EXPECT_EQ(NextSlidePosition(0, 1, 0, &left, {}), -1) << "one image has no next slide";
    left = 3;
    EXPECT_EQ(NextSlidePosition(SSB_RANDOM, 3, 0, &left, {}), -1) << "an order out of step";
    left = 1;
    EXPECT_EQ(NextSlidePosition(SSB_RANDOM | SSB_CONTINUOUS, 2, 0, &left, {}), 1);
}

TEST(SlideOrder, InOrderOnceStartsAtTheHeadAndEndsOnTheLast)
{
    // Three images with the second current: images 1, 2 and 3 on view,
    // the first prepared again but never shown.
    const Show s = Play(0, 3, 1, 100);
    EXPECT_EQ(s.shown, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(s.ended);
    EXPECT_EQ(s.last, 2);
    EXPECT_EQ(Play(SSB_FULL_SCREEN, 5, 4, 100).shown, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(SlideOrder, RandomOnceShowsEachImageOnceFromTheCurrentOne)
{
    for (int n : {2, 3, 7, 30}) {
        for (long seed : {1L, 2L, 99L}) {
            srand48(seed);
            const int start = n / 2;
            const Show s = Play(SSB_RANDOM, n, start, 1000);
            EXPECT_TRUE(s.ended);
            EXPECT_TRUE(IsPermutation(s.shown, n)) << n << " " << seed;
            EXPECT_EQ(s.shown.front(), start);
        }
    }
}

TEST(SlideOrder, ContinuousNeverEnds)
{
    const Show s = Play(SSB_CONTINUOUS, 4, 2, 10);
    EXPECT_FALSE(s.ended);
    EXPECT_EQ(s.shown, (std::vector<int>{2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST(SlideOrder, RandomContinuousNeverRepeatsTheImageOnView)
{
    for (int n : {2, 3, 6}) {
        srand48(n);
        const Show s = Play(SSB_RANDOM | SSB_CONTINUOUS, n, 0, 600);
        EXPECT_FALSE(s.ended);
        std::vector<int> seen(n, 0);
        for (size_t i = 0; i < s.shown.size(); ++i) {
            ASSERT_GE(s.shown[i], 0);
            ASSERT_LT(s.shown[i], n);
            ++seen[s.shown[i]];
            if (i > 0) {
                EXPECT_NE(s.shown[i], s.shown[i - 1]) << n << " at " << i;
            }
        }
        for (int count : seen)
            EXPECT_GT(count, 0) << "every image comes up in a long show of " << n;
    }
}

TEST(SlideOrder, AContinuousCountStays)
{
    int left = -1;
    NextSlidePosition(SSB_CONTINUOUS, 3, 0, &left, {});
    EXPECT_EQ(left, -1);
    left = 2;
    NextSlidePosition(0, 3, 0, &left, {});
    EXPECT_EQ(left, 1);
}
