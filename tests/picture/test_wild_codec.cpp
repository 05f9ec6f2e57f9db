// Picture-level behaviour that files from other programs need: tone
// mapping of pictures without light, BMP bit fields of every width, odd
// RLE4 counts, palette hints, and the reason a BMP header is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bmp.h"
#include "bmp_test_util.h"
#include "tonemap.h"

namespace {

using namespace bmptest;

// The caller owns the result and releases it with tmDone.
TMstruct* quietInit()
{
    return tmInit(TM_F_NOSTDERR, nullptr, 2.2);
}

TEST(WildToneMap, PictureWithoutLightMapsToBlack)
{
    TMstruct* t = quietInit();
    ASSERT_NE(t, nullptr);
    // Pixels of TM_NOBRT put nothing in the histogram, although tmAddHisto itself succeeds.
    TMBrightness dark[4] = {TM_NOBRT, TM_NOBRT, TM_NOBRT, TM_NOBRT};
    ASSERT_EQ(tmAddHisto(t, dark, 4, 1), TM_E_OK);
    EXPECT_EQ(tmComputeMapping(t, 0, 0, 0), TM_E_TMINVAL); // the plain call still refuses
    ASSERT_EQ(tmComputeMappingOrBlack(t, 0, 0, 0), TM_E_OK);
    // After the black mapping even a bright value such as 3000 must give 0. The output starts at 9
    // so that an unwritten byte would be noticed.
    const TMBrightness any[4] = {TM_NOBRT, MINBRT, 0, 3000};
    uint8_t grey[4] = {9, 9, 9, 9};
    ASSERT_EQ(tmMapPixels(t, grey, any, nullptr, 4), TM_E_OK);
    for (uint8_t v : grey)
        EXPECT_EQ(v, 0);
    // a histogram of total weight 0 is no light either
    TMBrightness lit[2] = {0, 2000};
    // Dropping the earlier counts leaves the zero weight alone to decide the next result.
    tmClearHisto(t);
    ASSERT_EQ(tmAddHisto(t, lit, 2, 0), TM_E_OK);
    EXPECT_EQ(tmComputeMappingOrBlack(t, 0, 0, 0), TM_E_OK);
    tmDone(t);
}

TEST(WildToneMap, PictureWithLightMapsAsBefore)
{
    TMstruct* a = quietInit();
    TMstruct* b = quietInit();
    std::vector<TMBrightness> ls;
    // 37 and 4000 share no factor, so the loop yields each value from -2000 to 1999 once, in
    // scattered order.
    for (int i = 0; i < 4000; i++)
        ls.push_back((TMBrightness)(-2000 + (i * 37) % 4000));
    ASSERT_EQ(tmAddHisto(a, ls.data(), (int)ls.size(), 1), TM_E_OK);
    ASSERT_EQ(tmAddHisto(b, ls.data(), (int)ls.size(), 1), TM_E_OK);
    ASSERT_EQ(tmComputeMapping(a, 2.2, 32, 100), TM_E_OK);
    ASSERT_EQ(tmComputeMappingOrBlack(b, 2.2, 32, 100), TM_E_OK);
    // This must hold before the comparison below, which takes its length from a alone and would
    // otherwise read past a shorter map in b. Both ends of the range are included, hence the + 1.
    ASSERT_EQ(a->mapMax - a->mapMin, b->mapMax - b->mapMin);
    EXPECT_EQ(0, memcmp(a->brightnessMap, b->brightnessMap,
                        sizeof(uint16_t) * (size_t)(a->mapMax - a->mapMin + 1)));
    tmDone(a);
    tmDone(b);
}

// The decoder reads through a pointer to m, so m must outlive it. On refusal the result is null
// and why holds the reason.
BMPDecoder* openMem(MemStream& m, int* why)
{
    return BMPopenReaderWhy(memGet, memSeek, &m, why);
}

// A one-pixel 16 or 32-bit file whose red field is `width` bits at bit 0,
// its pixel all ones.
std::vector<uint8_t> oneFieldFile(int width)
{
    BmpParts s;
    s.bits = width <= 14 ? 16 : 32;
    s.compression = BI_BITFIELDS;
    s.width = 1;
    s.height = 1;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out. Width 3 gives
    // 7.
    const uint32_t red = width == 32 ? 0xffffffffu : (1u << width) - 1;
    // Up to 14 red bits leave bits 15 and 14 of a 16-bit pixel for green and blue; wider fields
    // use 32 bits with those two masks empty.
    const uint32_t green = width <= 14 ? 1u << 15 : 0, blue = width <= 14 ? 1u << 14 : 0;
    s.table.clear();
    put32(s.table, red);
    put32(s.table, green);
    put32(s.table, blue);
    s.pixels.clear();
    // For a 16-bit pixel the upper two bytes are zero and serve as the padding that brings the row
    // to four bytes.
    put32(s.pixels, red | green | blue);
    return makeBmp(s);
}

TEST(WildBmpCodec, EveryFieldWidthReachesWhite)
{
    // A full field must become 255 whether it is stretched from 1 bit or reduced from 24.
    for (int width = 1; width <= 24; width++) {
        MemStream m{oneFieldFile(width)};
        int why = -9;
        BMPDecoder* br = openMem(m, &why);
        ASSERT_NE(br, nullptr) << width << " " << why;
        BMPColour c = BMPdecodePixel(0, br);
        EXPECT_EQ(c.red, 255) << width;
        if (width <= 14) {
            EXPECT_EQ(c.green, 255) << width;
            EXPECT_EQ(c.blue, 255) << width;
        }
        BMPfreeReader(br);
    }
}

TEST(WildBmpCodec, FieldValuesRoundToTheNearestLevel)
{
    // green 0x00000ff0: all eight bits count, not only the top four
    BmpParts s;
    s.bits = 32;
    s.compression = BI_BITFIELDS;
    s.width = 1;
    s.height = 1;
    s.table.clear();
    // The masks adjoin, with red in bits 0 to 3, green in 4 to 11 and blue in 12 to 19, so a wrong
    // shift would pull in a neighbour's bits.
    put32(s.table, 0x0000000f);
    put32(s.table, 0x00000ff0);
    put32(s.table, 0x000ff000);
    s.pixels.clear();
    put32(s.pixels, 0x00007a57); // red 7 of 15, green 0xa5, blue 7 of 255
    MemStream m{makeBmp(s)};
    int why;
    BMPDecoder* br = openMem(m, &why);
    ASSERT_NE(br, nullptr);
    BMPColour c = BMPdecodePixel(0, br);
    EXPECT_EQ(c.red, 119); // 7 * 255 / 15
    EXPECT_EQ(c.green, 0xa5);
    EXPECT_EQ(c.blue, 7);
    BMPfreeReader(br);
}

TEST(WildBmpCodec, OddRle4CountsArePixelCounts)
{
    BmpParts s;
    s.bits = 4;
    s.compression = BI_RLE4;
    s.width = 7;
    s.height = 1;
    s.table = std::vector<uint8_t>(64, 0);
    // a run of 3, a literal of 3 (padded to a word), a run of 1
    s.pixels = {3, 0x12, 0, 3, 0x34, 0x50, 1, 0x60, 0, 1};
    MemStream m{makeBmp(s)};
    int why;
    BMPDecoder* br = openMem(m, &why);
    ASSERT_NE(br, nullptr) << BMPerrorMessage(why);
    // The runs expand to the pixels 1 2 1, 3 4 5 and 6, packed two to a byte with the first in the
    // high half. Because 3 is odd, the literal starts in the middle of a byte. The last low half
    // is unused.
    const uint8_t want[4] = {0x12, 0x13, 0x45, 0x60};
    EXPECT_EQ(0, memcmp(br->scanline, want, 4));
    BMPfreeReader(br);
}

TEST(WildBmpCodec, PaletteHintInTrueColourIsSkipped)
{
    BmpParts s;
    s.bits = 24;
    s.width = 1;
    s.height = 1;
    // Two four-byte palette entries stand between the header and the pixels. If they were not
    // skipped, the first pixel would read as 1, 2, 3 instead of 10, 20, 30.
    s.colorsUsed = 2;
    s.table = {1, 2, 3, 0, 4, 5, 6, 0};
    s.pixels = {10, 20, 30, 0};
    MemStream m{makeBmp(s)};
    int why;
    BMPDecoder* br = openMem(m, &why);
    ASSERT_NE(br, nullptr) << BMPerrorMessage(why);
    EXPECT_EQ(br->info->paletteSize, 0);
    EXPECT_EQ(br->info->extraSize, 0u);
    BMPColour c = BMPdecodePixel(0, br);
    EXPECT_EQ(c.blue, 10);
    EXPECT_EQ(c.green, 20);
    EXPECT_EQ(c.red, 30);
    BMPfreeReader(br);
}

TEST(WildBmpCodec, RefusalsSayWhy)
{
    // Each refused file is a copy of this one with a single change, so only that change can
    // explain the reason returned.
    BmpParts good;
    good.bits = 24;
    good.width = 1;
    good.height = 1;
    good.pixels = {1, 2, 3, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int why;
    };
    std::vector<Case> cases;
    BmpParts notBmp = good;
    notBmp.magic2 = 'X';
    cases.push_back({"not a BMP", makeBmp(notBmp), BIR_EndOfImage});
    BmpParts planes = good;
    planes.planes = 3;
    cases.push_back({"three planes", makeBmp(planes), BIR_BadHeader});
    BmpParts two = good;
    two.bits = 2;
    cases.push_back({"two bits", makeBmp(two), BIR_BadDepth});
    // the good file with one field changed
    auto changed = [&good](uint32_t compression, uint32_t infoSize) {
        BmpParts p = good;
        p.compression = compression;
        p.infoSize = infoSize;
        return makeBmp(p);
    };
    // 24-bit pixels cannot be RLE8
    cases.push_back({"24-bit RLE8", changed(BI_RLE8, 40), BIR_DepthCompression});
    cases.push_back({"OS/2 core header", changed(BI_RGB, 12), BIR_OS2Header});
    cases.push_back({"8-byte information header", changed(BI_RGB, 8), BIR_BadHeader});
    std::vector<uint8_t> cut = makeBmp(good);
    // The file header takes 14 bytes and the information header 40, so 30 bytes end inside the
    // second.
    cut.resize(30);
    cases.push_back({"cut header", cut, BIR_Truncated});
    std::vector<uint8_t> noRow = makeBmp(good);
    // The only row is three colour bytes and one of padding; two bytes fewer leave the pixel
    // incomplete. The refusal comes at opening because the first row is read there.
    noRow.resize(noRow.size() - 2);
    cases.push_back({"cut row", noRow, BIR_Truncated});
    for (const Case& c : cases) {
        MemStream m{c.bytes};
        // A preset that no case expects, so a refusal that leaves why unset fails the check below.
        int why = -9;
        EXPECT_EQ(openMem(m, &why), nullptr) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    EXPECT_STREQ(BMPerrorMessage(BIR_BadHeader), "Invalid BMP header");
    EXPECT_STREQ(BMPerrorMessage(BIR_OS2Header), "OS/2 bitmap (12-byte BMP header)");
}

} // namespace
