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
