// Additive lagged-Fibonacci generator x[i] = x[i-3] + x[i-31] (mod 2^32),
// filled by a Lehmer sequence and run 310 steps before the first output.
#include "jrandom.h"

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

void jr_seed(JrState& s, unsigned seed)
{
    int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
    s.r[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < 31; i++) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage).
        int32_t hi = word / 127773, lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        s.r[i] = static_cast<uint32_t>(word);
    }
    s.f = 3;
    s.b = 0;
    for (int i = 0; i < 310; i++)
        jr_next(s);
}
