// The inverse DCT routine against a plain model built from the dequantizer's
// own per-coefficient values and the scalar butterfly: random blocks and
// quantisation tables, extreme coefficients, black blocks, and tables
// rewritten in place between blocks must all give the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "idct_model.h"
#include "idct_widths.h"
#include "jrandom.h"
#include "jsfidctflt.h"

namespace {

// libjpeg's float multipliers: quantiser times the AAN scale factors.
void fill_table(float table[64], unsigned seed, int qmax)
{
    static const double aan[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                  1.0, 0.785694958, 0.541196100, 0.275899379};
    srand(seed);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            table[8 * r + c] = static_cast<float>((1 + rand() % qmax) * aan[r] * aan[c]);
}

int rnd_in(int lo, int hi) { return lo + rand() % (hi - lo + 1); }

void fill_block(JCOEF block[64], int kind, float q0)
{
    std::memset(block, 0, 64 * sizeof(JCOEF));
    switch (kind) {
    case 0: // typical: DC and a few small AC terms
        block[0] = static_cast<JCOEF>(rnd_in(-1024, 1016) / (q0 < 1 ? 1 : static_cast<int>(q0)));
        for (int k = 0; k < 6; k++)
            block[rnd_in(1, 63)] = static_cast<JCOEF>(rnd_in(-20, 20));
        break;
    case 1: // busy: every coefficient set
        for (int i = 0; i < 64; i++)
            block[i] = static_cast<JCOEF>(rnd_in(-300, 300));
        break;
    case 2: // extreme values of the coefficient type
        for (int i = 0; i < 64; i++)
            block[i] = static_cast<JCOEF>(rand() % 3 == 0 ? (rand() % 2 ? 32767 : -32768) : 0);
        break;
    case 3: // black: 1024 + DC x q0 below 1
        block[0] = static_cast<JCOEF>(-(1024 / (q0 < 1 ? 1 : static_cast<int>(q0))) - rnd_in(0, 3));
        block[rnd_in(1, 63)] = static_cast<JCOEF>(rnd_in(-3, 3));
        break;
    default: // DC only
        block[0] = static_cast<JCOEF>(rnd_in(-60, 60));
        break;
    }
}

TEST(JpegIdctExact, RoutineMatchesModelOnRandomBlocks)
{
    // Both register widths, where the processor has the wider one.
    AtEachIdctWidth([&](bool) {
        for (int id : {1, 2}) {
            jpeg_component_info comp;
            std::memset(&comp, 0, sizeof comp);
            comp.component_id = id;
            float table[64];
            comp.dct_table = table;
            int mismatches = 0;
            for (int round = 0; round < 40; round++) {
                // The same table memory gets new values every round.
                fill_table(table, 100 + round, round % 4 == 0 ? 2 : round % 4 == 1 ? 16 : 120);
                for (int b = 0; b < 300; b++) {
                    srand(static_cast<unsigned>(round * 1000 + b));
                    JCOEF block[64];
                    fill_block(block, b % 5, table[0]);
                    unsigned char want[64], got[64];
                    unsigned seed = static_cast<unsigned>(7 * round + 3 * b);
                    jr_srand(seed);
                    model_block(&comp, block, want);
                    jr_srand(seed);
                    routine_block(&comp, block, got);
                    if (std::memcmp(want, got, 64) != 0)
                        mismatches++;
                }
            }
            EXPECT_EQ(mismatches, 0) << "component id " << id;
        }
    });
}

// The amplitude class by a plain walk over the ordinates.
int model_class(const unsigned char* row, float x, float q)
{
    int i = 0;
    while (i < 15 && !(ordinateQT[i] > x))
        i++;
    float slope = (row[i] - 128) / 64.f;
    float width = ordinateQT[i] - (i > 0 ? ordinateQT[i - 1] : 0.f);
    float t = slope * q / width;
    if (t <= -2)
        return -11;
    if (t >= 2)
        return 11;
    return static_cast<int>(6 * t);
}

TEST(JpegIdctExact, AmplitudeClassMatchesPlainWalk)
{
    std::vector<float> xs = {0.f, -1.f, 1e-9f, 1.f, 2.f, 1e30f, std::nanf(""), HUGE_VALF};
    for (int i = 0; i < 16; i++) {
        xs.push_back(ordinateQT[i]);
        xs.push_back(std::nextafter(ordinateQT[i], 0.f));
        xs.push_back(std::nextafter(ordinateQT[i], 2.f));
    }
    for (int k = 0; k < 2000; k++)
        xs.push_back(std::pow(10.f, -3.5f + 4.f * k / 2000));
    for (int idx = 0; idx < 64; idx++) {
        const unsigned char* row = componTabQT + 16 * idx;
        for (float x : xs)
            for (float q : {0.0001f, 0.003f, 0.05f, 0.9f})
                ASSERT_EQ(getQTindex(row, x, q), model_class(row, x, q)) << idx << " " << x << " " << q;
    }
}

TEST(JpegIdctExact, TwoTablesInTurn)
{
    // Both register widths, where the processor has the wider one.
    AtEachIdctWidth([&](bool) {
        jpeg_component_info a, b;
        std::memset(&a, 0, sizeof a);
        std::memset(&b, 0, sizeof b);
        a.component_id = b.component_id = 1;
        float ta[64], tb[64];
        fill_table(ta, 1, 30);
        fill_table(tb, 2, 30);
        a.dct_table = ta;
        b.dct_table = tb;
        for (int k = 0; k < 200; k++) {
            jpeg_component_info* comp = k % 3 == 0 ? &b : &a;
            srand(static_cast<unsigned>(k));
            JCOEF block[64];
            fill_block(block, k % 2, static_cast<float*>(comp->dct_table)[0]);
            block[0] = static_cast<JCOEF>(k % 7); // the same DCs under both tables
            unsigned char want[64], got[64];
            jr_srand(static_cast<unsigned>(k + 5));
            model_block(comp, block, want);
            jr_srand(static_cast<unsigned>(k + 5));
            routine_block(comp, block, got);
            ASSERT_EQ(std::memcmp(want, got, 64), 0) << k;
        }
    });
}

// A component with the given id over table, filled by fill_table.
jpeg_component_info component(int id, float table[64], unsigned seed, int top)
{
    jpeg_component_info comp;
    std::memset(&comp, 0, sizeof comp);
    comp.component_id = id;
    fill_table(table, seed, top);
    comp.dct_table = table;
    return comp;
}

TEST(JpegIdctExact, DrawsEightPerBlockLikeTheModel)
{
    float table[64];
    jpeg_component_info comp = component(1, table, 9, 40);
    JCOEF block[64];
    srand(3);
    fill_block(block, 0, table[0]);
    unsigned char out[64];
    jr_srand(11);
    routine_block(&comp, block, out);
    routine_block(&comp, block, out);
    int next = jr_rand();
    jr_srand(11);
    for (int i = 0; i < 16; i++)
        jr_rand();
    EXPECT_EQ(jr_rand(), next);
}

// Blocks after blocks take the generator's sequence eight at a time, the
// last of the eight first, wherever its taps wrap.
TEST(JpegIdctExact, DrawsFollowTheSequenceAcrossWraps)
{
    float table[64];
    jpeg_component_info comp = component(2, table, 4, 40);
    JCOEF block[64] = {};
    std::vector<int> want;
    jr_srand(99);
    for (int i = 0; i < 8 * 100; i++)
        want.push_back(jr_rand());
    jr_srand(99);
    for (int b = 0; b < 100; b++) {
        DCTdequantizer dq(&comp, block);
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(dq.rnd[7 - i], want[8 * b + i]) << "block " << b << " draw " << i;
    }
    const int next = jr_rand();
    jr_srand(99);
    for (int i = 0; i < 800; i++)
        jr_rand();
    EXPECT_EQ(next, jr_rand());
}

} // namespace
