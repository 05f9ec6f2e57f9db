// Pseudo-random numbers for dithering and sampling in the JPEG codecs:
// exactly the sequence of the GNU C library's rand()/srand(), without its
// lock. One generator per thread, so concurrent codecs never race and a
// single-threaded caller sees one shared sequence across all codec calls.
#ifndef BV_JRANDOM_H
#define BV_JRANDOM_H

#include <cstddef>
#include <cstdint>

const int JR_MAX = 2147483647; // largest value jr_rand returns

// Words of the generator's history: the last 31 are its state. With a long
// history a draw tests one bound instead of wrapping two taps, and the
// IDCT's eight draws of a block test it once.
const std::size_t JR_WORDS = 31 + 8 * 32;

// x[i] = x[i - 31] + x[i - 3] (mod 2^32), stored in order in r: the next
// word goes to r[n], and 31 <= n < JR_WORDS between calls.
struct JrState {
    uint32_t r[JR_WORDS];
    std::size_t n;
};

// The calling thread's generator; before any jr_srand it is seeded with 1.
JrState& jr_state();

void jr_seed(JrState& s, unsigned seed);

// Moves the last 31 words to the front; n becomes 31.
void jr_rewind(JrState& s);

inline int jr_next(JrState& s)
{
    uint32_t* p = s.r + s.n;
    const uint32_t v = p[-31] + p[-3];
    *p = v;
    if (++s.n == JR_WORDS)
        jr_rewind(s);
    return static_cast<int>(v >> 1);
}

// A jump ahead by a fixed number of draws, for workers that each start
// their share of a sequence where a serial run would be: t^k reduced by
// the generator's polynomial t^31 - t^28 - 1, coefficients mod 2^32.
struct JrJump {
    uint64_t k;
    uint32_t q[31];
};

// Costs about log2(k) products of two 31-term polynomials.
JrJump jr_jump_of(uint64_t k);

// Leaves s as jump.k calls of jr_next would: the same draws follow, from
// the last 31 words moved to the front (n becomes 31). Costs 31 sums of 31
// products whatever k is.
void jr_apply(JrState& s, const JrJump& jump);

// Leaves s as k calls of jr_next would: the same draws follow. Steps when
// k is small, else builds a jump and applies it.
void jr_skip(JrState& s, uint64_t k);

inline void jr_srand(unsigned seed) { jr_seed(jr_state(), seed); }
inline int jr_rand() { return jr_next(jr_state()); }

#endif
