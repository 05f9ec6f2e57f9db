// fuzz-link: bv_gui_viewer
// Slide orders for any image count, current position, seed and option
// bits.
//
// Input: four little-endian 32-bit integers (missing ones are 0): image
// count (taken modulo 4096, or any value when it is negative), current
// position, seed, option bits.
//
// Must hold: a random order is a permutation of 0 .. n - 1 starting at the
// current position, or empty for a count or position out of range; a
// show played through counts down to its end (or, continuous, never
// shows the image on view again) and every position stays in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_db_util.h"
#include "slideorder.h"

using fuzzutil::Check;

namespace {

void CheckOrder(int n, int p)
{
    const std::vector<int> order = RandomSlideOrder(n, p);
    if (n < 1 || p < 0 || p >= n) {
        Check(order.empty());
        return;
    }
    Check((int)order.size() == n && order[0] == p);
    std::vector<char> seen(n, 0);
    for (int v : order) {
        Check(v >= 0 && v < n && !seen[v]);
        seen[v] = 1;
    }
}

void PlayShow(int bits, int n, int p)
{
    if (n < 2 || p < 0 || p >= n)
        return;
    std::vector<int> order;
    if ((bits & (SSB_RANDOM | SSB_CONTINUOUS)) == SSB_RANDOM)
        order = RandomSlideOrder(n, p);
    int current = FirstSlidePosition(bits, p);
    int left = SlidesAtStart(bits, n);
    std::vector<char> shown(n, 0);
    shown[current] = 1;
    const int ticks = bits & SSB_CONTINUOUS ? 64 : n + 1;
    for (int t = 0; t < ticks && left != 0; ++t) {
        const int before = left;
        const int next = NextSlidePosition(bits, n, current, &left, order);
        Check(next >= 0 && next < n && next != current);
        Check(before < 0 ? left == before : left == before - 1);
        if (left == 0)
            break;
        // Once through, no image comes up twice.
        Check((bits & SSB_CONTINUOUS) || !shown[next]);
        shown[next] = 1;
        current = next;
    }
    Check((bits & SSB_CONTINUOUS) || left == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t v[4] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const int n = v[0] < 0 ? v[0] : v[0] % 4096;
    srand48(v[2]);
    CheckOrder(n, v[1]);
    PlayShow(v[3] & 7, n, v[1]);
    return 0;
}
