/*
 * Computes which slide follows which. A random show that runs once takes its RandomSlideOrder list
 * from the back, as NextSlidePosition counts *left down; other shows step from the current
 * position.
 */
#include "slideorder.h"

#include <cstdlib>
#include <utility>

int SlidesAtStart(int bits, int n)
{
    return bits & SSB_CONTINUOUS ? -1 : n;
}

int FirstSlidePosition(int bits, int current)
{
    return bits & (SSB_RANDOM | SSB_CONTINUOUS) ? current : 0;
}

std::vector<int> RandomSlideOrder(int n, int p)
{
    std::vector<int> order;
    if (n < 1 || p < 0 || p >= n)
        return order;
    order.resize(n);
    // The 64-bit sum keeps p + i from overflowing before the wrap.
    for (int i = 0; i < n; ++i)
        order[i] = (int)(((long long)p + i) % n);
    // Entry 0 never moves: j is drawn from 1 .. i.
    for (int i = n - 1; i >= 1; --i) {
        const int j = (int)(lrand48() % i) + 1;
        std::swap(order[i], order[j]);
    }
    return order;
}

int NextSlidePosition(int bits, int n, int current, int* left, const std::vector<int>& order)
{
    if (n < 2 || current < 0 || current >= n)
        return -1;
    if (*left > 0)
        --*left;
    const bool random = bits & SSB_RANDOM;
    if (random && !(bits & SSB_CONTINUOUS)) {
        if (*left < 0 || *left >= (int)order.size() || (int)order.size() != n)
            return -1;
        // For n = 3, *left falls from 3 to 2, 1 and 0, so entry 0, the starting image, comes last.
        return order[*left];
    }
    if (!random)
        return (current + 1) % n;
    // Any image but the one on view.
    const long steps = 1 + lrand48() % (n - 1);
    // steps runs from 1 to n - 1, so the wrap cannot land on current.
    return (int)((current + steps) % n);
}
