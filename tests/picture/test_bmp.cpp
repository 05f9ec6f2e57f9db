/*
 * Tests the BMP decoder and encoder through their callback interface. Most cases build a file in
 * memory with makeBmp, open it over a MemStream and compare decoded pixels or error codes with
 * values worked out by hand; the writer cases encode rows, then decode the result or compare its
 * bytes. The interop cases at the end exchange files with ImageMagick and compare pixels both
 * ways. A successful open has already loaded the first stored row, so pixels can be read before
 * any further row call. The stream is handed over by pointer and must outlive the decoder or
 * encoder that uses it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "bmp_test_util.h"
#include "memory_limit.h"

#include <unistd.h>

using namespace bmptest;

namespace {

// Result of decodeAll. When a row fails, code holds that row's error, px still has its full size,
// and the rows not reached keep their initial colour.
struct Decoded {
    int code = -99;
    std::vector<BMPColour> px; // image rows top first
    int w = 0, h = 0;
};

BMPDecoder *openMem(MemStream &m, bool withSeek = true)
{
    // Rewinding lets the same stream be opened again. With withSeek false the decoder gets no seek
    // callback and has to manage by reading forward.
    m.pos = 0;
    return BMPopenReader(memGet, withSeek ? memSeek : nullptr, &m);
}

// Decodes every row in storage order into image order.
Decoded decodeAll(BMPDecoder *br)
{
    Decoded d;
    d.w = br->info->width;
    d.h = br->info->height;
    d.px.resize((size_t)d.w * d.h);
    for (int y = 0; y < d.h; y++) {
        d.code = BMPseekScanline(y, br);
        if (d.code != BIR_OK)
            return d;
        // Seeks count rows as stored, while px has the top row first. In a bottom-up file of
        // height 7, stored row 0 lands in image row 6.
        int row = br->info->topDown ? y : d.h - 1 - y;
        for (int x = 0; x < d.w; x++)
            d.px[(size_t)row * d.w + x] = BMPdecodePixel(x, br);
    }
    d.code = BIR_OK;
    return d;
}

void expectColour(BMPColour c, int r, int g, int b)
{
    EXPECT_EQ(c.red, r);
    EXPECT_EQ(c.green, g);
    EXPECT_EQ(c.blue, b);
}

// Narrows each int to a byte and interprets nothing, so it serves for 4-bit run-length data too.
std::vector<uint8_t> rle8(std::initializer_list<int> codes)
{
    std::vector<uint8_t> v;
    for (int c : codes)
        v.push_back((uint8_t)c);
    return v;
}

} // namespace

// Pins the numeric codes as well as the texts: -1 for the normal end, 0 for success, positive
// numbers for faults. 42 stands for a code outside the known range.
TEST(BmpCodec, ErrorMessages)
{
    EXPECT_STREQ(BMPerrorMessage(-1), "End of BMP image");
    EXPECT_STREQ(BMPerrorMessage(0), "No error");
    EXPECT_STREQ(BMPerrorMessage(1), "Truncated BMP image");
    EXPECT_STREQ(BMPerrorMessage(2), "Unsupported BMP feature");
    EXPECT_STREQ(BMPerrorMessage(3), "BMP runlength encoding error");
    EXPECT_STREQ(BMPerrorMessage(4), "BMP seek error");
    EXPECT_STREQ(BMPerrorMessage(5), "BMP write error");
    EXPECT_STREQ(BMPerrorMessage(42), "Unknown BMP error");
}

TEST(BmpCodec, MagicBAOpensLikeBM)
{
    for (uint8_t m2 : {'M', 'A'}) {
        BmpParts s;
        s.magic2 = m2;
        s.table = greyPalette(256);
        s.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
        MemStream m{makeBmp(s)};
        BMPDecoder *br = openMem(m);
        ASSERT_NE(br, nullptr) << (char)m2;
        // colorsUsed is 0 in this header, which at 8 bits means the full 256 entries.
        EXPECT_EQ(br->info->paletteSize, 256);
        EXPECT_EQ(BMPisGrayscale(br->info), 1);
        BMPfreeReader(br);
    }
    BmpParts s;
    s.magic2 = 'X';
    s.pixels.assign(8, 0);
    MemStream m{makeBmp(s)};
    EXPECT_EQ(openMem(m), nullptr);
}

TEST(BmpCodec, FourBitHighNibbleFirst)
{
    BmpParts s;
    s.bits = 4;
    s.width = 3;
    s.height = 1;
    s.table = greyPalette(16);
    // The nibbles are f, 3, 7, 0. In a 16-step grey palette an index is worth 17 times itself, so
    // the three pixels read 255, 51 and 119. The fourth nibble and the last two bytes are padding
    // to a four-byte row.
    s.pixels = {0xf3, 0x70, 0, 0};
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    expectColour(BMPdecodePixel(0, br), 255, 255, 255);
    expectColour(BMPdecodePixel(1, br), 51, 51, 51);
    expectColour(BMPdecodePixel(2, br), 119, 119, 119);
    expectColour(BMPdecodePixel(3, br), 0, 0, 0); // bad column: black
    expectColour(BMPdecodePixel(-1, br), 0, 0, 0);
    BMPfreeReader(br);
}

TEST(BmpCodec, Rle8EarlyEndOfLinePadsWithZero)
{
    BmpParts s;
    s.compression = BI_RLE8;
    s.width = 6;
    s.height = 2;
    s.table = greyPalette(256);
    // bottom row: run of 2 x 9 then end of line; top row: literal then EOB
    s.pixels = rle8({2, 9, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0, 1});
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    const uint8_t want0[6] = {9, 9, 0, 0, 0, 0};
    // Checked before any BMPreadScanline call, because the open itself loads the first stored row.
    // The run covers two pixels and the other four must read as index 0, not as leftovers.
    EXPECT_EQ(0, memcmp(br->scanline, want0, 6));
    EXPECT_EQ(BMPreadScanline(br), BIR_OK);
    const uint8_t want1[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, memcmp(br->scanline, want1, 6));
    // Reading past the last row gives the end-of-image code, which differs from the codes for
    // damaged or missing data.
    EXPECT_EQ(BMPreadScanline(br), BIR_EndOfImage);
    BMPfreeReader(br);
}

// One fault in run-length data. expect is the result of reading the second row when the open had
// no seek callback. An atOpen of BIR_OK means the open with a seek callback succeeds too and the
// fault shows up at that same read.
struct RleCase {
    const char *name;
    int compression;
    std::vector<uint8_t> second; // data of the second stored row
    int expect;
    int atOpen; // the refusal when the open may walk the rows (seek given)
};

TEST(BmpCodec, RunLengthFaultsOnSecondRow)
{
    // The rows are four pixels wide. {5, 1} is a run one pixel too long, {0, 5, ...} a literal one
    // pixel too long with its pad byte, and {4, 7, 4, 7} fills the row and then starts another run
    // where an end-of-line code is due. In the truncated cases the data stops in the middle of a
    // code.
    const std::vector<RleCase> cases = {
        {"delta", BI_RLE8, rle8({0, 2, 1, 0}), BIR_Unsupported, BIR_RLEDelta},
        {"end of bitmap inside row", BI_RLE8, rle8({2, 1, 0, 1}), BIR_Unsupported,
         BIR_RLEEarlyEnd},
        {"end of bitmap after a full row", BI_RLE8, rle8({4, 1, 0, 1}), BIR_RLEError,
         BIR_RLEEarlyEnd},
        {"delta after a full row", BI_RLE8, rle8({4, 1, 0, 2, 0, 0}), BIR_RLEError,
         BIR_RLEDelta},
        {"run past row", BI_RLE8, rle8({5, 1, 0, 0}), BIR_RLEError, BIR_OK},
        {"literal past row", BI_RLE8, rle8({0, 5, 1, 2, 3, 4, 5, 0}), BIR_RLEError, BIR_OK},
        {"full row without end code", BI_RLE8, rle8({4, 7, 4, 7}), BIR_RLEError, BIR_OK},
        // the header states the size the file has: the height is at fault
        {"truncated run", BI_RLE8, rle8({2}), BIR_Truncated, BIR_TooTall},
        {"truncated literal", BI_RLE8, rle8({0, 4, 1, 2}), BIR_Truncated, BIR_TooTall},
    };
    for (const auto &c : cases) {
        BmpParts s;
        s.compression = (uint32_t)c.compression;
        s.bits = c.compression == BI_RLE4 ? 4 : 8;
        s.width = 4;
        s.height = 3;
        s.table = greyPalette(c.compression == BI_RLE4 ? 16 : 256);
        s.pixels = c.compression == BI_RLE4 ? rle8({4, 0x11, 0, 0}) : rle8({4, 1, 0, 0});
        s.pixels.insert(s.pixels.end(), c.second.begin(), c.second.end());
        MemStream m{makeBmp(s)};
        // Without a seek callback the decoder cannot look ahead and come back, so the open
        // succeeds on the good first row and the fault is met on the second.
        BMPDecoder *br = openMem(m, false);
        ASSERT_NE(br, nullptr) << c.name;
        EXPECT_EQ(BMPreadScanline(br), c.expect) << c.name;
        BMPfreeReader(br);
        // with a seek callback the open walks the rows: escapes the decoder
        // cannot follow refuse the file, damage is left for the read
        int why = -9;
        // The first decoder has used up the stream, so it is rewound by hand; this open does not
        // go through openMem. why starts at -9, which matches no code expected here, so a reason
        // left unset would be noticed.
        m.pos = 0;
        br = BMPopenReaderWhy(memGet, memSeek, &m, &why);
        if (c.atOpen != BIR_OK) {
            EXPECT_EQ(br, nullptr) << c.name;
            EXPECT_EQ(why, c.atOpen) << c.name;
            continue;
        }
        ASSERT_NE(br, nullptr) << c.name;
        // Having walked the rows, the open must return to the first one and reload it: row 0 is
        // current and its pixels are 1.
        EXPECT_EQ(br->lastRow, 0) << c.name;
        EXPECT_EQ(br->scanline[0], 1) << c.name;
        EXPECT_EQ(BMPreadScanline(br), c.expect) << c.name;
        BMPfreeReader(br);
    }
}

// Run-length data ending before the last row: a file cut short of the
// size its header states opens with the rows it has; one as long as its
// header says is refused, its height being the header's fault.
TEST(BmpCodec, RunLengthDataEndingEarlyRefusedUnlessTheFileWasCut)
{
    BmpParts s;
    s.compression = BI_RLE8;
    s.width = 4;
    // The header claims 2^30 rows, while the data holds two.
    s.height = 1 << 30;
    s.table = greyPalette(256);
    s.pixels = rle8({4, 1, 0, 0, 4, 2, 0, 0});
    std::vector<uint8_t> bytes = makeBmp(s);
    // With extra 0 the stated file size equals the real one, so no rows can have been lost and the
    // height must be wrong. With extra 100 the file is 100 bytes shorter than stated, as after an
    // interrupted copy.
    for (uint32_t extra : {0u, 100u}) {
        const uint32_t stated = (uint32_t)bytes.size() + extra;
        // Bytes 2 to 5 of the file hold its size, lowest byte first.
        for (int i = 0; i < 4; i++)
            bytes[2 + i] = (uint8_t)(stated >> (8 * i));
        MemStream m{bytes};
        int why = -9;
        BMPDecoder *br = BMPopenReaderWhy(memGet, memSeek, &m, &why);
        if (extra == 0) {
            EXPECT_EQ(br, nullptr);
            EXPECT_EQ(why, BIR_TooTall);
            continue;
        }
        ASSERT_NE(br, nullptr) << why;
        EXPECT_EQ(BMPseekScanline(1, br), BIR_OK);
        EXPECT_EQ(br->scanline[0], 2);
        // Rows 0 and 1 are present, so row 2 is the first that cannot be filled, and the loss is
        // reported there instead of at the open.
        EXPECT_EQ(BMPseekScanline(2, br), BIR_Truncated);
        BMPfreeReader(br);
    }
}

TEST(BmpCodec, Rle4RunsAndLiterals)
{
    BmpParts s;
    s.compression = BI_RLE4;
    s.bits = 4;
    s.width = 8;
    s.height = 1;
    s.table = greyPalette(16);
    // {4, 0x5a} repeats its two nibbles in turn over four pixels: 5, 10, 5, 10. {0, 4, 0x12, 0x34}
    // is a literal of four pixels in two bytes, an even number, so no pad byte follows. {0, 1}
    // ends the bitmap.
    s.pixels = rle8({4, 0x5a, 0, 4, 0x12, 0x34, 0, 1});
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    const int idx[8] = {5, 10, 5, 10, 1, 2, 3, 4};
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(BMPdecodePixel(x, br).red, 17 * idx[x]) << x;
    BMPfreeReader(br);
}

TEST(BmpCodec, SeekBackWithoutSeekCallbackFails)
{
    BmpParts s;
    s.compression = BI_RLE8;
    s.width = 2;
    s.height = 3;
    s.table = greyPalette(256);
    s.pixels = rle8({2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 1});
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m, false);
    ASSERT_NE(br, nullptr);
    // Going forward needs no seek callback, since the rows in between can be read and dropped.
    EXPECT_EQ(BMPseekScanline(2, br), BIR_OK);
    EXPECT_EQ(br->scanline[0], 3);
    // Row 0 now lies behind the stream position and cannot be reached. A negative row gives the
    // same error, while a row equal to the height, or a null decoder, gives end of image.
    EXPECT_EQ(BMPseekScanline(0, br), BIR_SeekError);
    EXPECT_EQ(BMPseekScanline(-1, br), BIR_SeekError);
    EXPECT_EQ(BMPseekScanline(3, br), BIR_EndOfImage);
    EXPECT_EQ(BMPseekScanline(2, nullptr), BIR_EndOfImage);
    BMPfreeReader(br);
}

TEST(BmpCodec, RandomAccessWithSeekMatchesSequential)
{
    const int w = 5, h = 9;
    for (int comp : {BI_RGB, BI_RLE8}) {
        BmpParts s;
        s.compression = (uint32_t)comp;
        s.width = w;
        s.height = h;
        s.table = greyPalette(256);
        for (int y = 0; y < h; y++) {
            if (comp == BI_RLE8) {
                // Each row holds ten times its stored number, so a seek that lands on the wrong
                // row is seen at once. A run-length row takes four bytes here; an uncompressed one
                // takes five padded to eight.
                s.pixels.insert(s.pixels.end(), {(uint8_t)w, (uint8_t)(10 * y), 0, 0});
            } else {
                for (int x = 0; x < 8; x++)
                    s.pixels.push_back((uint8_t)(10 * y));
            }
        }
        MemStream m{makeBmp(s)};
        BMPDecoder *br = openMem(m);
        ASSERT_NE(br, nullptr);
        // The order mixes steps forward and back, the last row, and a repeat of row 7, which must
        // stay valid when it is already current. The last pixel is the one compared, so a row that
        // is only partly filled fails.
        for (int y : {4, 2, 8, 0, 7, 7, 3, 8, 1}) {
            ASSERT_EQ(BMPseekScanline(y, br), BIR_OK) << comp << " row " << y;
            EXPECT_EQ(br->scanline[w - 1], 10 * y) << comp << " row " << y;
            EXPECT_EQ(br->lastRow, y);
        }
        BMPfreeReader(br);
    }
}

TEST(BmpCodec, SixteenBitStandardMasks)
{
    BmpParts s;
    s.bits = 16;
    s.width = 2;
    s.height = 1;
    // Lowest byte first, these are 0x7fff and 0x7c00. Without masks in the file the layout is five
    // bits per channel with red on top, so the first pixel has three full fields and the second
    // has red alone.
    s.pixels = {0xff, 0x7f, 0x00, 0x7c};
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    // a full field is 255 whatever its width
    expectColour(BMPdecodePixel(0, br), 255, 255, 255);
    expectColour(BMPdecodePixel(1, br), 255, 0, 0);
    BMPfreeReader(br);
}

TEST(BmpCodec, BitFieldsAfterShortInfoHeader)
{
    BmpParts s;
    s.bits = 32;
    s.compression = BI_BITFIELDS;
    s.width = 1;
    s.height = 1;
    // A 40-byte info header has no room for masks, so the three of them follow it where a palette
    // would be, and the pixels start at 14 + 40 + 12 = 66.
    s.table.clear();
    put32(s.table, 0x000000ff); // red in the low byte
    put32(s.table, 0x0000ff00);
    put32(s.table, 0x00ff0000);
    // The pixel is 0x44332211. With red in the low byte it decodes to 0x11, 0x22, 0x33; the top
    // byte belongs to no mask and must not affect the result.
    s.pixels = {0x11, 0x22, 0x33, 0x44};
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    expectColour(BMPdecodePixel(0, br), 0x11, 0x22, 0x33);
    BMPfreeReader(br);
}

TEST(BmpCodec, BitFieldMasksInsideLongHeader)
{
    BmpParts s;
    s.bits = 16;
    s.compression = BI_BITFIELDS;
    s.infoSize = 108;
    s.width = 1;
    s.height = 1;
    s.pixels = {0xff, 0xff, 0, 0};
    // A 108-byte info header contains the masks itself. They start at 14 + 40 = 54, in the part
    // makeBmp filled with zeros, so they are patched in afterwards and the table stays empty.
    std::vector<uint8_t> hdr = makeBmp(s);
    // A 5-6-5 layout: green has six bits and the others five, yet a pixel of 0xffff must give 255
    // in all three channels.
    const uint32_t masks[3] = {0xf800, 0x07e0, 0x001f};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++)
            hdr[54 + 4 * i + k] = (uint8_t)(masks[i] >> (8 * k));
    MemStream m{hdr};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    expectColour(BMPdecodePixel(0, br), 255, 255, 255);
    BMPfreeReader(br);
}

TEST(BmpCodec, HostileHeadersAreRefused)
{
    struct Case {
        const char *name;
        BmpParts parts;
    };
    std::vector<Case> cases;
    // Starts from a 4 x 2 image with 256 greys and 16 pixel bytes, then lets edit spoil it, so a
    // case states just its differences from that base.
    auto add = [&](const char *n, auto edit) {
        BmpParts s;
        s.table = greyPalette(256);
        s.pixels.assign(16, 0);
        edit(s);
        cases.push_back({n, s});
    };
    // A negative height marks a top-down file, and this is the one negative value whose sign
    // cannot be flipped in 32 bits.
    add("height INT_MIN", [](BmpParts &s) { s.height = INT_MIN; });
    add("height 0", [](BmpParts &s) { s.height = 0; });
    add("width 0", [](BmpParts &s) { s.width = 0; });
    add("negative width", [](BmpParts &s) { s.width = -4; });
    add("two planes", [](BmpParts &s) { s.planes = 2; });
    add("2 bits", [](BmpParts &s) { s.bits = 2; });
    add("short info header", [](BmpParts &s) { s.infoSize = 12; });
    add("negative important", [](BmpParts &s) { s.important = -1; });
    add("palette over 2^bits", [](BmpParts &s) { s.colorsUsed = 300; });
    add("rle8 at 24 bits", [](BmpParts &s) { s.bits = 24; s.compression = 1; s.table.clear(); });
    // The palette runs to 14 + 40 + 1024 = 1078, so an offset of 60 points into it.
    add("data before palette end", [](BmpParts &s) { s.dataOffset = 60; });
    // At four bytes a pixel the row would need more than 8,500,000,000 bytes, which does not fit
    // in 32 bits.
    add("huge width", [](BmpParts &s) { s.width = INT32_MAX; s.bits = 32; s.table.clear(); });
    add("16-bit masks with high bits", [](BmpParts &s) {
        s.bits = 16;
        s.compression = BI_BITFIELDS;
        s.table.clear();
        // The mask has bits above 15, which a 16-bit pixel does not have.
        put32(s.table, 0xffffffff);
        put32(s.table, 0);
        put32(s.table, 0);
    });
    add("masks sharing a bit", [](BmpParts &s) {
        s.bits = 32;
        s.compression = BI_BITFIELDS;
        s.table.clear();
        // The three channels claim the same bit 7, so they cannot be told apart.
        for (int i = 0; i < 3; i++)
            put32(s.table, 0x80);
    });
    for (const auto &c : cases) {
        MemStream m{makeBmp(c.parts)};
        BMPDecoder *br = openMem(m);
        EXPECT_EQ(br, nullptr) << c.name;
        // br is null when the refusal works, so this also relies on BMPfreeReader accepting null.
        BMPfreeReader(br);
    }
    {
        BmpParts s;
        s.table = greyPalette(256);
        s.pixels.assign(16, 0);
        std::vector<uint8_t> b = makeBmp(s);
        // Bytes 10 to 13 hold the data offset, which becomes 0xfffffff0. It is tried with and
        // without a seek callback, since the decoder must get to the pixels in a different way in
        // each case.
        b[10] = 0xf0; // pixel data offset far beyond the end
        b[11] = b[12] = b[13] = 0xff;
        MemStream m{b};
        EXPECT_EQ(openMem(m), nullptr);
        MemStream noSeek{b};
        EXPECT_EQ(openMem(noSeek, false), nullptr);
    }
    // a header cut short anywhere fails
    BmpParts s;
    s.table = greyPalette(4);
    s.colorsUsed = 4;
    s.pixels.assign(8, 1);
    std::vector<uint8_t> whole = makeBmp(s);
    // The file is 54 + 16 + 8 = 78 bytes, so n runs from 0 to 69: each prefix that stops before
    // the first pixel byte, whether in the file header, the info header or the palette.
    for (size_t n = 0; n < whole.size() - 8; n++) {
        MemStream m{std::vector<uint8_t>(whole.begin(), whole.begin() + (long)n)};
        EXPECT_EQ(openMem(m), nullptr) << n;
    }
}

TEST(BmpCodec, ExtraHeaderBytesKeptAndCapped)
{
    BmpParts s;
    s.table = greyPalette(2);
    s.bits = 1;
    s.width = 8;
    s.height = 1;
    // Headers and a two-entry palette end at byte 62, so this offset of 67 leaves five bytes that
    // belong to neither palette nor pixels. They are given recognisable values below.
    s.dataOffset = 14 + 40 + 8 + 5;
    s.pixels = {0xaa, 0, 0, 0};
    std::vector<uint8_t> b = makeBmp(s);
    for (int i = 0; i < 5; i++)
        b[62 + i] = (uint8_t)(0xe0 + i);
    MemStream m{b};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    ASSERT_EQ(br->info->extraSize, 5u);
    // The extra bytes are kept directly behind the palette entries, so their address is found by
    // stepping over the two entries in use.
    const uint8_t *extra = reinterpret_cast<const uint8_t *>(br->info->palette + 2);
    EXPECT_EQ(extra[0], 0xe0);
    EXPECT_EQ(extra[4], 0xe4);
    expectColour(BMPdecodePixel(0, br), 255, 255, 255);
    expectColour(BMPdecodePixel(1, br), 0, 0, 0);
    BMPfreeReader(br);

    // Of a gap of 200000 bytes only the first 65536 are kept. The rest must still be skipped, or
    // the pixel check below would read gap bytes instead of 0xaa, whose top bit makes the first
    // pixel white.
    s.dataOffset = 14 + 40 + 8 + 200000;
    MemStream big{makeBmp(s)};
    br = openMem(big);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(br->info->extraSize, 65536u);
    expectColour(BMPdecodePixel(0, br), 255, 255, 255);
    BMPfreeReader(br);
}

TEST(BmpCodec, PaletteIndexBeyondPaletteIsBlack)
{
    BmpParts s;
    s.colorsUsed = 2;
    // Palette entries are stored blue, green, red, so {10, 20, 30, 0} is expected as red 30, green
    // 20, blue 10. Pixels 2 and 255 point past the two entries.
    s.table = {10, 20, 30, 0, 40, 50, 60, 0};
    s.pixels = {0, 1, 2, 255, 0, 0, 0, 0};
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    expectColour(BMPdecodePixel(0, br), 30, 20, 10);
    expectColour(BMPdecodePixel(1, br), 60, 50, 40);
    expectColour(BMPdecodePixel(2, br), 0, 0, 0);
    expectColour(BMPdecodePixel(3, br), 0, 0, 0);
    EXPECT_EQ(BMPisGrayscale(br->info), 0);
    BMPfreeReader(br);
    // Three results are possible: 1 for grey, 0 for colour and -1 when there is no header to look
    // at.
    EXPECT_EQ(BMPisGrayscale(nullptr), -1);
}

TEST(BmpCodec, TruncatedPixelData)
{
    BmpParts s;
    s.width = 4;
    s.height = 3;
    s.table = greyPalette(256);
    // Three rows need 12 bytes and there are six: one whole row and half of the next. The open
    // succeeds because the first row is complete.
    s.pixels = {1, 1, 1, 1, 2, 2};
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(BMPreadScanline(br), BIR_Truncated);
    // A failed read must not spoil the decoder: the good row can still be reached, and the damaged
    // one reports the same error again.
    EXPECT_EQ(BMPseekScanline(0, br), BIR_OK); // usable for seeking
    EXPECT_EQ(br->scanline[0], 1);
    EXPECT_EQ(BMPseekScanline(1, br), BIR_Truncated);
    BMPfreeReader(br);
    s.pixels.clear();
    MemStream none{makeBmp(s)};
    // With no pixel bytes the first row cannot be loaded, so it is the open that fails.
    EXPECT_EQ(openMem(none), nullptr);
}

TEST(BmpCodec, WideRowsDecodeWhole)
{
    BmpParts raw;
    raw.bits = 24;
    raw.width = 3000;
    raw.height = 2;
    // A pixel stores the low byte of x as blue, the high byte as green and the row as red, so a
    // value found in the wrong place shows where it came from. 9000 bytes is already a multiple of
    // four and needs no padding.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3000; x++)
            raw.pixels.insert(raw.pixels.end(), {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)y});
    MemStream m{makeBmp(raw)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    // An uncompressed row that is really present ends up with a buffer of exactly its own size.
    EXPECT_EQ(br->scanCap, br->rowBytes);
    Decoded d = decodeAll(br);
    ASSERT_EQ(d.code, BIR_OK);
    // The top image row is stored row 1, hence red 1. Column 2999 is 11 * 256 + 183, hence green
    // 11 and blue 183.
    expectColour(d.px[2999], 1, 2999 >> 8, 2999 & 0xff); // bottom row stored first
    expectColour(d.px[3000 + 1234], 0, 1234 >> 8, 1234 & 0xff);
    BMPfreeReader(br);

    BmpParts rle;
    rle.compression = BI_RLE8;
    rle.width = 10000;
    rle.height = 1;
    rle.table = greyPalette(256);
    // Runs of 255 with index 0 to 38 cover 39 * 255 = 9945 pixels. Column 9944 is thus the last
    // with index 38, and the remaining 55 columns are left to the end-of-line code.
    for (int x = 0; x < 9945; x += 255)
        rle.pixels.insert(rle.pixels.end(), {255, (uint8_t)(x / 255)});
    rle.pixels.insert(rle.pixels.end(), {0, 0, 0, 1});
    MemStream mr{makeBmp(rle)};
    br = openMem(mr);
    ASSERT_NE(br, nullptr);
    d = decodeAll(br);
    ASSERT_EQ(d.code, BIR_OK);
    expectColour(d.px[0], 0, 0, 0);
    expectColour(d.px[9944], 38, 38, 38);
    expectColour(d.px[9945], 0, 0, 0); // end of line
    expectColour(d.px[9999], 0, 0, 0);
    BMPfreeReader(br);
}

TEST(BmpCodec, WideRleRowEndedEarlyDecodesAsIndexZero)
{
    BmpParts s;
    s.compression = BI_RLE8;
    s.width = 1 << 24;
    s.height = 3;
    s.table = greyPalette(256);
    // Entry 0 is given a colour other than black, so pixels decoded through index 0 can be told
    // from the plain black returned for a bad index or column.
    s.table[0] = 30; // entry 0: blue 30, green 20, red 10
    s.table[1] = 20;
    s.table[2] = 10;
    // each row: 200 pixels of index 7, then end of line
    for (int y = 0; y < 3; y++)
        s.pixels.insert(s.pixels.end(), {200, 7, 0, 0});
    MemStream m{makeBmp(s)};
    BMPDecoder *br = openMem(m);
    ASSERT_NE(br, nullptr);
    for (int y = 0; y < 3; y++) {
        ASSERT_EQ(BMPseekScanline(y, br), BIR_OK);
        expectColour(BMPdecodePixel(199, br), 7, 7, 7);
        // Columns just after the data, well inside the gap and at the very end of the row must
        // look the same, though nothing is stored for them.
        for (int x : {200, 5000, (1 << 24) - 1})
            expectColour(BMPdecodePixel(x, br), 10, 20, 30);
    }
    EXPECT_LT(br->scanCap, 1 << 16); // the 16 MB row was never allocated
    BMPfreeReader(br);
}

// In a child process with 48 MB of address space to spare: exits 0 when
// the file fails to open as truncated, having read all of its data (a
// failed allocation would stop before the pixel data).
void openWithLittleMemory(const std::vector<uint8_t> &bytes)
{
    MemStream m{bytes};
    // Exit code 3 tells a limit that could not be set from a wrong result, which gives 1. The
    // limit comes after the stream is built, so the test's own copy is not counted against the
    // headroom.
    if (!memlimit::limitAddressSpace((size_t)48 << 20))
        _exit(3);
    BMPDecoder *br = openMem(m);
    _exit(br == nullptr && m.pos == (long)m.bytes.size() ? 0 : 1);
}

TEST(BmpCodec, HugeRowOverLittleDataFailsWithoutClaimingIt)
{
    // rows of about 256 MB each with a few bytes of data
    BmpParts wide32;
    wide32.bits = 32;
    // 2^26 - 1 pixels of four bytes make 268,435,452 bytes a row, over five times the 48 MB the
    // child may claim.
    wide32.width = (1 << 26) - 1;
    wide32.height = 2;
    wide32.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    BmpParts wide1 = wide32;
    wide1.bits = 1;
    // 2^31 - 1 pixels at one bit each round up to 2^28 bytes, about the same row size reached from
    // the largest width the header can state.
    wide1.width = INT32_MAX;
    wide1.table = greyPalette(2);
    BmpParts wide8rle = wide32;
    wide8rle.bits = 8;
    wide8rle.compression = BI_RLE8;
    wide8rle.width = 1 << 28;
    wide8rle.table = greyPalette(256);
    // A run of 200 and a literal of four give 204 pixels of a 2^28 pixel row, then the data stops
    // without an end-of-line code.
    wide8rle.pixels = {200, 7, 0, 4, 1, 2, 3, 4};
    // The limit stays for the life of a process, so each file is opened in a child of its own by
    // the death test.
    for (const BmpParts &p : {wide32, wide1, wide8rle})
        EXPECT_EXIT(openWithLittleMemory(makeBmp(p)), ::testing::ExitedWithCode(0), "")
            << p.width;
}

TEST(BmpCodec, HeaderBuilders)
{
    // Three colours do not fit in one bit and the next depth is four. The default palette is a
    // grey ramp: 0, 127, 255.
    BMPFileInfo *h = BMPmappedHeader(10, 5, 0, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bitsPerPixel, 4);
    EXPECT_EQ(h->paletteSize, 3);
    EXPECT_EQ(h->palette[0].red, 0);
    EXPECT_EQ(h->palette[1].red, 127);
    EXPECT_EQ(h->palette[2].green, 255);
    EXPECT_EQ(BMPheaderOK(h), 1);
    // A header that was not passed to a writer is released with plain free.
    free(h);
    // Counts at the edges of each depth: 2 still fits in one bit, 16 in four, and 17 is the first
    // to need eight. Below, 1 and 257 are refused as too few and too many.
    const int bitsFor[][2] = {{2, 1}, {16, 4}, {17, 8}, {256, 8}};
    for (auto &bf : bitsFor) {
        h = BMPmappedHeader(3, 3, 0, bf[0]);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->bitsPerPixel, bf[1]);
        free(h);
    }
    EXPECT_EQ(BMPmappedHeader(3, 3, 0, 1), nullptr);
    EXPECT_EQ(BMPmappedHeader(3, 3, 0, 257), nullptr);
    h = BMPtruecolorHeader(7, 3, 4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bitsPerPixel, 24);
    EXPECT_EQ(h->xDensity, 2835);
    // The third argument is the number of extra bytes to reserve behind the header, which is why a
    // negative one is refused below.
    EXPECT_EQ(h->extraSize, 4u);
    EXPECT_EQ(h->topDown, 0);
    free(h);
    EXPECT_EQ(BMPtruecolorHeader(0, 3, 0), nullptr);
    EXPECT_EQ(BMPtruecolorHeader(3, -1, 0), nullptr);
    EXPECT_EQ(BMPtruecolorHeader(3, 3, -1), nullptr);
}

namespace {

// Writes w x h pixels through the encoder; pixel value f(x, y) in image
// coordinates (row 0 at the top).
template <class F>
int writeImage(MemStream &out, BMPFileInfo *info, F f, bool withSeek = true)
{
    // info is not freed here, whatever the outcome: the caller gives it up with this call and must
    // not use it again.
    BMPEncoder *bw = BMPopenWriter(memPut, withSeek ? memSeek : nullptr, &out, info);
    // -100 is outside the codec's own codes, so a failed open cannot be taken for a failed row.
    if (!bw)
        return -100;
    const int w = bw->info->width, h = bw->info->height;
    int err = 0;
    for (int r = 0; r < h && !err; r++) {
        // Rows have to be supplied in stored order, so for a bottom-up file the first one written
        // is the bottom of the image.
        int y = bw->info->topDown ? r : h - 1 - r;
        // f sets pixels only, so clearing the row keeps the padding bytes at its end at zero and
        // not at what the previous row left there.
        memset(bw->scanline, 0, (size_t)bw->rowBytes);
        for (int x = 0; x < w; x++)
            f(bw->scanline, x, y, bw->info->bitsPerPixel);
        err = BMPwriteScanline(bw);
    }
    BMPfreeWriter(bw);
    return err;
}

// Test pattern, also called later to work out the expected values. Columns 21 to 27 are a constant
// 200, which gives the run-length encoder a run of seven; elsewhere neighbours differ by 13, which
// forces literals. At 24 bits the three bytes are derived differently, so swapped channels are
// noticed.
void putPixel(uint8_t *row, int x, int y, int bits)
{
    uint8_t v = (uint8_t)((x / 7 == 3) ? 200 : (x * 13 + y * 5) & 0xff);
    if (bits == 8) {
        row[x] = v;
    } else {
        row[3 * x] = v;
        row[3 * x + 1] = (uint8_t)(v ^ 0x55);
        row[3 * x + 2] = (uint8_t)y;
    }
}

} // namespace

TEST(BmpCodec, WriterRoundTrips)
{
    struct Case {
        const char *name;
        int bits, comp, topDown;
    };
    const Case cases[] = {{"24 bottom-up", 24, 0, 0},
                          {"24 top-down", 24, 0, 1},
                          {"8 uncompressed", 8, 0, 0},
                          {"8 rle", 8, BI_RLE8, 0},
                          {"8 rle top-down", 8, BI_RLE8, 1}};
    // 45 pixels make 135 bytes at 24 bits and 45 at 8 bits. Neither is a multiple of four, so the
    // row padding is tested too.
    const int w = 45, h = 7;
    for (const auto &c : cases) {
        BMPFileInfo *info = c.bits == 24 ? BMPtruecolorHeader(w, h, 0)
                                         : BMPmappedHeader(w, h, 0, 256);
        // Compression and direction must be set before the writer is opened, as the open already
        // writes the header.
        info->compression = c.comp;
        info->topDown = c.topDown;
        MemStream out;
        ASSERT_EQ(writeImage(out, info, putPixel), BIR_OK) << c.name;
        MemStream in{out.bytes};
        BMPDecoder *br = openMem(in);
        ASSERT_NE(br, nullptr) << c.name;
        EXPECT_EQ(br->info->topDown, c.topDown);
        Decoded d = decodeAll(br);
        ASSERT_EQ(d.code, BIR_OK) << c.name;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The expected value is worked out again in a scratch row, big enough for 24 bits,
                // of which putPixel fills only the bytes of pixel x.
                uint8_t row[3 * w] = {};
                putPixel(row, x, y, c.bits);
                BMPColour got = d.px[(size_t)y * w + x];
                // The default 256-entry palette is a grey ramp where the colour equals the index,
                // so red can be compared with the stored byte.
                if (c.bits == 8) {
                    ASSERT_EQ(got.red, row[x]) << c.name << x << "," << y;
                } else {
                    ASSERT_EQ(got.blue, row[3 * x]) << c.name;
                    ASSERT_EQ(got.red, row[3 * x + 2]) << c.name;
                }
            }
        // sizes in the header are the true ones
        uint32_t fsize, dsize, off;
        // File size, data offset and data size are at bytes 2, 10 and 34. With run-length coding
        // the length is known only once the rows are encoded, so these checks matter most there.
        memcpy(&fsize, &out.bytes[2], 4);
        memcpy(&off, &out.bytes[10], 4);
        memcpy(&dsize, &out.bytes[34], 4);
        EXPECT_EQ(fsize, out.bytes.size()) << c.name;
        EXPECT_EQ(dsize, out.bytes.size() - off) << c.name;
        BMPfreeReader(br);
    }
}

TEST(BmpCodec, Rle8WriterCodes)
{
    BMPFileInfo *info = BMPmappedHeader(12, 1, 0, 256);
    info->compression = BI_RLE8;
    MemStream out;
    const uint8_t row[12] = {1, 2, 3, 9, 9, 9, 9, 9, 9, 4, 5, 5};
    ASSERT_EQ(writeImage(out, info, [&](uint8_t *r, int x, int, int) { r[x] = row[x]; }),
              BIR_OK);
    std::vector<uint8_t> data(out.bytes.begin() + 54 + 4 * 256, out.bytes.end());
    // 1, 2, 3 becomes a literal of three plus a pad byte, and the six nines become the run {6, 9}.
    // The two fives at the end are too short to earn a run and join the 4 in a second padded
    // literal. The last row ends directly with {0, 1}, without an end-of-line code.
    const std::vector<uint8_t> want = {0, 3, 1, 2, 3, 0, 6, 9, 0, 3, 4, 5, 5, 0, 0, 1};
    EXPECT_EQ(data, want);
}

TEST(BmpCodec, WriterRefusalsAndFailedWrites)
{
    BMPFileInfo *info = BMPmappedHeader(4, 4, 0, 16);
    // Run-length data at four bits can be decoded but not written, so the writer refuses it.
    info->compression = BI_RLE4;
    MemStream out;
    EXPECT_EQ(BMPopenWriter(memPut, memSeek, &out, info), nullptr);
    EXPECT_EQ(BMPopenWriter(nullptr, memSeek, &out, BMPtruecolorHeader(2, 2, 0)), nullptr);

    MemStream full;
    full.failWrites = true;
    // The header is written during the open, so a stream that takes no bytes must make the open
    // itself fail.
    EXPECT_EQ(BMPopenWriter(memPut, memSeek, &full, BMPtruecolorHeader(2, 2, 0)), nullptr);

    MemStream later;
    BMPEncoder *bw = BMPopenWriter(memPut, memSeek, &later, BMPtruecolorHeader(2, 2, 0));
    ASSERT_NE(bw, nullptr);
    // Turned on after the open, so the header has gone out and the first row is what fails.
    later.failWrites = true;
    EXPECT_EQ(BMPwriteScanline(bw), BIR_WriteError);
    BMPfreeWriter(bw);

    FILE *fp = fopen("/dev/full", "wb");
    if (fp) {
        // Writes to /dev/full fail with no space left, but through a buffer that would appear only
        // at a flush. Unbuffered, the first byte put reports it. Systems without the device skip
        // this part.
        setvbuf(fp, nullptr, _IONBF, 0);
        EXPECT_EQ(BMPopenWriter(stdio_putc, stdio_fseek, fp, BMPtruecolorHeader(2, 2, 0)),
                  nullptr);
        fclose(fp);
    }
    // The stdio callbacks must report a null stream as an ordinary failure, not crash on it.
    EXPECT_EQ(stdio_getc(nullptr), -1);
    EXPECT_EQ(stdio_putc('a', nullptr), -1);
    EXPECT_EQ(stdio_fseek(0, nullptr), -1);
}

// Files written by ImageMagick at every depth and compression it offers
// decode to the pixels ImageMagick itself reads from them.
TEST(BmpInterop, ImageMagickFilesReadEqual)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    const bvtest::TempDir tmp;
    const std::string& dir = tmp.path();
    const std::string src = dir + "/src.ppm";
    ASSERT_EQ(bvtest::RunTool({"convert", "-size", "37x23", "gradient:red-blue", "-fill",
                               "green", "-draw", "circle 10,10 15,15", src}),
              0);
    // opts and the out prefix choose what convert writes, bits and comp are what the header must
    // then say, and tol is the largest difference allowed in a channel. The 16-bit files get 8,
    // about one step of a five-bit channel (255 / 31).
    struct Variant {
        std::vector<std::string> opts;
        std::string out;
        int bits, comp, tol;
    };
    const std::vector<Variant> variants = {
        {{"-monochrome", "-compress", "None"}, "BMP3:", 1, 0, 0},
        {{"-colors", "12", "-type", "Palette", "-compress", "None"}, "BMP3:", 4, 0, 0},
        {{"-colors", "200", "-type", "Palette", "-compress", "None"}, "BMP3:", 8, 0, 0},
        {{"-colors", "200", "-type", "Palette", "-compress", "RLE"}, "BMP3:", 8, 1, 0},
        {{"-colorspace", "Gray", "-type", "Palette", "-compress", "None"}, "BMP3:", 8, 0, 0},
        {{"-define", "bmp:subtype=RGB565"}, "", 16, 3, 8},
        {{"-define", "bmp:subtype=RGB555"}, "", 16, 3, 8},
        {{}, "BMP3:", 24, 0, 0},
        {{}, "BMP:", 24, 0, 0},
        // half transparent: read over white, as ImageMagick flattens it
        {{"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"},
         "BMP:", 32, 3, 1},
    };
    int n = 0;
    for (const auto &v : variants) {
        const std::string bmp = dir + "/v" + std::to_string(n++) + ".bmp";
        std::vector<std::string> args = {"convert", src};
        args.insert(args.end(), v.opts.begin(), v.opts.end());
        args.push_back(v.out + bmp);
        ASSERT_EQ(bvtest::RunTool(args), 0) << bmp;
        const std::string ppm = bmp + ".ppm";
        const bool alpha = !v.opts.empty() && v.opts[0] == "-alpha";
        std::vector<std::string> toPpm = {"convert", bmp, "-alpha", "off"};
        // The reference is made the way the decoder treats transparency: the file with alpha is
        // laid over white, while the others have any alpha channel dropped.
        if (alpha)
            toPpm = {"convert", bmp, "-background", "white", "-flatten"};
        toPpm.insert(toPpm.end(), {"-depth", "8", "ppm:" + ppm});
        ASSERT_EQ(bvtest::RunTool(toPpm), 0);
        int w, h;
        std::vector<uint8_t> ref;
        ASSERT_TRUE(readPPM(ppm, w, h, ref));
        FILE *fp = fopen(bmp.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        BMPDecoder *br = BMPopenReader(stdio_getc, stdio_fseek, fp);
        ASSERT_NE(br, nullptr) << bmp;
        // Depth and compression are checked so that a variant cannot pass when convert has quietly
        // written some other kind of file.
        EXPECT_EQ(br->info->bitsPerPixel, v.bits) << bmp;
        EXPECT_EQ(br->info->compression, v.comp) << bmp;
        Decoded d = decodeAll(br);
        ASSERT_EQ(d.code, BIR_OK) << bmp;
        ASSERT_EQ(d.w, w);
        ASSERT_EQ(d.h, h);
        int worst = 0;
        for (size_t i = 0; i < d.px.size(); i++) {
            // Only the worst difference over all pixels and channels is kept, so a bad file gives
            // one failure and not one for each pixel.
            worst = std::max(worst, std::abs(d.px[i].red - ref[3 * i]));
            worst = std::max(worst, std::abs(d.px[i].green - ref[3 * i + 1]));
            worst = std::max(worst, std::abs(d.px[i].blue - ref[3 * i + 2]));
        }
        EXPECT_LE(worst, v.tol) << bmp;
        // The decoder reads through fp, so it is freed before the file is closed.
        BMPfreeReader(br);
        fclose(fp);
    }
}

// Files we write open in ImageMagick with the same pixels.
TEST(BmpInterop, OurFilesOpenInImageMagick)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    const bvtest::TempDir tmp;
    const std::string& dir = tmp.path();
    const int w = 45, h = 7;
    for (int comp : {BI_RGB, BI_RLE8}) {
        for (int bits : {8, 24}) {
            // 8-bit run-length coding has no 24-bit form, which leaves three files to test.
            if (bits == 24 && comp == BI_RLE8)
                continue;
            BMPFileInfo *info = bits == 24 ? BMPtruecolorHeader(w, h, 0)
                                           : BMPmappedHeader(w, h, 0, 256);
            info->compression = comp;
            MemStream out;
            ASSERT_EQ(writeImage(out, info, putPixel), BIR_OK);
            // The same two names are used on each pass; the files are replaced before they are
            // read again.
            const std::string bmp = dir + "/o.bmp", ppm = dir + "/o.ppm";
            writeFile(bmp, out.bytes);
            ASSERT_EQ(bvtest::RunTool({"convert", bmp, "-depth", "8", "ppm:" + ppm}), 0);
            int rw, rh;
            std::vector<uint8_t> ref;
            ASSERT_TRUE(readPPM(ppm, rw, rh, ref));
            ASSERT_EQ(rw, w);
            ASSERT_EQ(rh, h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    uint8_t row[3 * w] = {};
                    putPixel(row, x, y, bits);
                    const uint8_t *p = &ref[3 * ((size_t)y * w + x)];
                    // The PPM has red first and the BMP row blue first. For 8 bits any channel of
                    // the grey would do; for 24 bits the PPM's third byte is compared with the
                    // first byte of the pixel, which fails if red and blue were swapped.
                    if (bits == 8)
                        ASSERT_EQ(p[0], row[x]) << comp << " " << x << "," << y;
                    else
                        ASSERT_EQ(p[2], row[3 * x]) << x << "," << y;
                }
        }
    }
}
