// Pseudo-random numbers for dithering and sampling in the JPEG codecs:
// exactly the sequence of the GNU C library's rand()/srand(), without its
// lock. One generator per thread, so concurrent codecs never race and a
// single-threaded caller sees one shared sequence across all codec calls.
#ifndef BV_JRANDOM_H
#define BV_JRANDOM_H

#include <cstdint>

const int JR_MAX = 2147483647; // largest value jr_rand returns

struct JrState {
    uint32_t r[31];
    int f, b; // positions of the front and back taps
};

// The calling thread's generator; before any jr_srand it is seeded with 1.
JrState& jr_state();

void jr_seed(JrState& s, unsigned seed);

inline int jr_next(JrState& s)
{
    uint32_t v = s.r[s.f] += s.r[s.b];
    if (++s.f == 31)
        s.f = 0;
    if (++s.b == 31)
        s.b = 0;
    return static_cast<int>(v >> 1);
}

inline void jr_srand(unsigned seed) { jr_seed(jr_state(), seed); }
inline int jr_rand() { return jr_next(jr_state()); }

#endif
