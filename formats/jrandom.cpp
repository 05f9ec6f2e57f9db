// Additive lagged-Fibonacci generator x[i] = x[i-3] + x[i-31] (mod 2^32),
// filled by a Lehmer sequence and run 310 steps before the first output.
#include "jrandom.h"

#include <cstring>

namespace {

struct Seeded {
    JrState s;
    Seeded() { jr_seed(s, 1); }
};

} // namespace

JrState& jr_state()
{
    static thread_local Seeded g;
    return g.s;
}

void jr_rewind(JrState& s)
{
    std::memmove(s.r, s.r + s.n - 31, 31 * sizeof s.r[0]);
    s.n = 31;
}

void jr_seed(JrState& s, unsigned seed)
{
    // The C library's table, whose front tap starts at word 3 and its back
    // tap at word 0: in order of age its words are 3..30, then 0..2.
    uint32_t table[31];
    int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
    table[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < 31; i++) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage).
        int32_t hi = word / 127773, lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        table[i] = static_cast<uint32_t>(word);
    }
    for (int k = 0; k < 31; k++)
        s.r[k] = table[(k + 3) % 31];
    s.n = 31;
    for (int i = 0; i < 310; i++)
        jr_next(s);
}

// Jumps ahead. Each word is a fixed linear mix of the 31 before it, so with
// t^k = sum q_j t^j mod (t^31 - t^28 - 1), word i + k is sum q_j word(i + j).
// The polynomial is monic, so the reduction stays exact mod 2^32.
namespace {

const int JR_LAG = 31;

// Below this many draws stepping is cheaper than building a jump.
const uint64_t JR_STEP_LIMIT = 4096;

// Folds the terms from t^top down to t^31 back with t^31 = t^28 + 1.
void poly_reduce(uint32_t* c, int top)
{
    for (int i = top; i >= JR_LAG; i--) {
        c[i - 3] += c[i];
        c[i - JR_LAG] += c[i];
    }
}

// q = q^2 mod the generator's polynomial. The loops run over 32 terms, the
// last one zero, so that they run as whole vectors.
void poly_square(uint32_t* q)
{
    uint32_t a[JR_LAG + 1];
    std::memcpy(a, q, JR_LAG * sizeof a[0]);
    a[JR_LAG] = 0;
    uint32_t c[2 * JR_LAG] = {};
    for (int i = 0; i < JR_LAG; i++)
        for (int j = 0; j < JR_LAG + 1; j++)
            c[i + j] += a[i] * a[j];
    poly_reduce(c, 2 * JR_LAG - 2);
    std::memcpy(q, c, JR_LAG * sizeof q[0]);
}

// q = t * q mod the generator's polynomial.
void poly_times_t(uint32_t* q)
{
    const uint32_t top = q[JR_LAG - 1];
    std::memmove(q + 1, q, (JR_LAG - 1) * sizeof q[0]);
    q[0] = top;
    q[28] += top;
}

} // namespace

JrJump jr_jump_of(uint64_t k)
{
    JrJump jump = {};
    jump.k = k;
    jump.q[0] = 1;
    int top = 63;
    while (top >= 0 && ((k >> top) & 1) == 0)
        top--;
    for (int bit = top; bit >= 0; bit--) {
        poly_square(jump.q);
        if ((k >> bit) & 1)
            poly_times_t(jump.q);
    }
    return jump;
}

void jr_apply(JrState& s, const JrJump& jump)
{
    // The current words and the 31 that follow them; 32 sums, the last
    // unused, so that the inner loop runs as whole vectors.
    uint32_t x[2 * JR_LAG];
    std::memcpy(x, s.r + s.n - JR_LAG, JR_LAG * sizeof x[0]);
    for (int i = JR_LAG; i < 2 * JR_LAG; i++)
        x[i] = x[i - JR_LAG] + x[i - 3];
    uint32_t sum[JR_LAG + 1] = {};
    for (int j = 0; j < JR_LAG; j++)
        for (int i = 0; i < JR_LAG + 1; i++)
            sum[i] += jump.q[j] * x[i + j];
    std::memcpy(s.r, sum, JR_LAG * sizeof s.r[0]);
    s.n = JR_LAG;
}

void jr_skip(JrState& s, uint64_t k)
{
    if (k < JR_STEP_LIMIT) {
        for (uint64_t i = 0; i < k; i++)
            jr_next(s);
        return;
    }
    jr_apply(s, jr_jump_of(k));
}
