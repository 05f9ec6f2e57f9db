// Jumping the codecs' generator ahead: the draws after a jump of k are the
// draws after k steps, from any seed and any position in the history.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jrandom.h"

namespace {

const int kCompared = 100;

struct Draws {
    int v[kCompared];
};

// The next draws of a copy, so the state itself is left as it was.
Draws next_draws(JrState s)
{
    Draws d;
    for (int& v : d.v)
        v = jr_next(s);
    return d;
}

void expect_same(const Draws& got, const Draws& want, const char* what, uint64_t k)
{
    for (int i = 0; i < kCompared; i++)
        ASSERT_EQ(got.v[i], want.v[i]) << what << ", k " << k << ", draw " << i;
}

JrState seeded(unsigned seed, int drawn)
{
    JrState s;
    jr_seed(s, seed);
    for (int i = 0; i < drawn; i++)
        jr_next(s);
    return s;
}

// Distances around the history's length (31 words, 287 stored), both sides
// of the switch from stepping to jumping, and long ones. Ascending, so
// one stepped state serves them all.
const uint64_t kSteps[] = {0, 1, 2, 30, 31, 32, 33, 255, 256, 287, 288, 1000,
                           4095, 4096, 4097, 123457, 4500000};

// Seeds with draws taken before, which leave n at the front of the history,
// just past it, one before the move back, and in between.
const struct {
    unsigned seed;
    int drawn;
} kStarts[] = {{1, 0}, {7, 1}, {12345, 255}, {0xdeadbeefu, 256}, {3, 1000}, {2147483647u, 77}};

TEST(JRandomSkip, MatchesSteppingFromManyStates)
{
    for (const auto& start : kStarts) {
        const JrState base = seeded(start.seed, start.drawn);
        JrState stepped = base;
        uint64_t done = 0;
        for (uint64_t k : kSteps) {
            for (; done < k; done++)
                jr_next(stepped);
            const Draws want = next_draws(stepped);
            SCOPED_TRACE(testing::Message() << "seed " << start.seed << " drawn " << start.drawn);
            JrState skipped = base;
            jr_skip(skipped, k);
            expect_same(next_draws(skipped), want, "skip", k);
            JrState applied = base;
            jr_apply(applied, jr_jump_of(k));
            expect_same(next_draws(applied), want, "apply", k);
        }
    }
}

// The C library is the reference the generator already matches draw by draw.
TEST(JRandomSkip, MatchesTheCLibraryAfterKCalls)
{
    const unsigned seeds[] = {1, 42, 3000000000u};
    const uint64_t steps[] = {0, 1, 31, 310, 5000, 1000003};
    for (unsigned seed : seeds)
        for (uint64_t k : steps) {
            srand(seed);
            for (uint64_t i = 0; i < k; i++)
                rand();
            JrState s;
            jr_seed(s, seed);
            jr_skip(s, k);
            for (int i = 0; i < kCompared; i++)
                ASSERT_EQ(jr_next(s), rand()) << "seed " << seed << " k " << k << " draw " << i;
        }
}

// Far jumps, out of reach of stepping, checked by composing smaller ones.
TEST(JRandomSkip, FarJumpsCompose)
{
    const struct {
        uint64_t a, b;
    } pairs[] = {
        {uint64_t(1) << 40, uint64_t(1) << 40},
        {1234567890123u, 987654321098u},
        {(uint64_t(1) << 40) - 1, 1},
        {1, (uint64_t(1) << 41) + 12345},
        {4500000, 1500000000000u},
        {3000, 1100000000000u}, // a stepped part and a jumped part
    };
    for (const auto& p : pairs) {
        const JrState base = seeded(99, 130);
        JrState whole = base;
        jr_skip(whole, p.a + p.b);
        JrState parts = base;
        jr_skip(parts, p.a);
        jr_skip(parts, p.b);
        expect_same(next_draws(parts), next_draws(whole), "a then b", p.a + p.b);
        JrState reversed = base;
        jr_apply(reversed, jr_jump_of(p.b));
        jr_apply(reversed, jr_jump_of(p.a));
        expect_same(next_draws(reversed), next_draws(whole), "b then a", p.a + p.b);
    }
}

// A worker reuses one jump for every share it skips.
TEST(JRandomSkip, RepeatedEqualJumpsMatchStepping)
{
    const uint64_t distances[] = {8, 8 * 64, 8 * 2000, 8 * 96 * 64 + 3};
    for (uint64_t d : distances) {
        const JrJump jump = jr_jump_of(d);
        EXPECT_EQ(jump.k, d);
        JrState jumped = seeded(5, 40);
        JrState stepped = jumped;
        for (int round = 1; round <= 20; round++) {
            jr_apply(jumped, jump);
            for (uint64_t i = 0; i < d; i++)
                jr_next(stepped);
            expect_same(next_draws(jumped), next_draws(stepped), "round", round * d);
        }
    }
}

// The low b bits of the words repeat after 2^(b-1) (2^31 - 1) steps and not
// before, the whole words after 2^31 (2^31 - 1): a check of far jumps that
// needs no other jump.
TEST(JRandomSkip, FarJumpsFollowThePeriods)
{
    const uint64_t prime = 2147483647u;
    const JrState base = seeded(2024, 50);
    uint32_t words[31];
    std::memcpy(words, base.r + base.n - 31, sizeof words);
    for (int b = 1; b <= 32; b++) {
        const uint32_t mask = b == 32 ? ~0u : (1u << b) - 1;
        JrState full = base, half = base;
        jr_skip(full, prime << (b - 1));
        jr_skip(half, b == 1 ? prime - 1 : prime << (b - 2));
        bool same = true, half_same = true;
        for (int i = 0; i < 31; i++) {
            same = same && ((full.r[full.n - 31 + i] ^ words[i]) & mask) == 0;
            half_same = half_same && ((half.r[half.n - 31 + i] ^ words[i]) & mask) == 0;
        }
        EXPECT_TRUE(same) << b << " bits";
        EXPECT_FALSE(half_same) << b << " bits";
    }
    JrState round = base;
    jr_skip(round, prime << 31);
    expect_same(next_draws(round), next_draws(base), "period", prime << 31);
}

TEST(JRandomSkip, SkipsTheThreadsGenerator)
{
    jr_srand(77);
    JrState expected = jr_state();
    for (int i = 0; i < 5000; i++)
        jr_next(expected);
    jr_skip(jr_state(), 5000);
    for (int i = 0; i < kCompared; i++)
        ASSERT_EQ(jr_rand(), jr_next(expected)) << i;
}

} // namespace
