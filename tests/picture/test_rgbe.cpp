/*
 * Checks RGBE pixel and scanline coding against exact bytes and by reading back what was written.
 * The byte-level tests work mainly through writeColrs and readColrs, which run the stream
 * functions over memory, so a test can compare or hand-craft the coded bytes. Three scanline forms
 * are covered: flat pixels, run-length coding of the four byte positions one after another, and
 * the older form where a pixel 1, 1, 1, n repeats the one before it. The growing reader is held to
 * the results of the fixed one, and the float, buffer and byte-array functions are tested
 * separately.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rgbe.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Pixels are held as std::array because it copies and compares by value, which lets whole
// scanlines be checked with one EXPECT_EQ.
Bytes writeColrs(const std::vector<std::array<unsigned char, 4>> &px)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    EXPECT_EQ(fwritecolrs(reinterpret_cast<const COLR *>(px.data()),
                          (int)px.size(), fp),
              0);
    // The stream must be closed before buf and size are used: open_memstream brings them up to
    // date only on a flush or close. The buffer then belongs to the caller and is freed below.
    fclose(fp);
    Bytes out(buf, buf + size);
    free(buf);
    return out;
}

// The size of px sets how many pixels are decoded, so the caller has to size it first. The
// const_cast is there because fmemopen takes a plain pointer; the stream is opened for reading
// only.
int readColrs(const Bytes &in, std::vector<std::array<unsigned char, 4>> &px)
{
    FILE *fp = fmemopen(const_cast<unsigned char *>(in.data()), in.size(), "rb");
    int r = freadcolrs(reinterpret_cast<COLR *>(px.data()), (int)px.size(), fp);
    fclose(fp);
    return r;
}

using Px = std::array<unsigned char, 4>;

TEST(Rgbe, PixelCoding)
{
    COLR c;
    // The maximum 1 is 0.5 * 2^1, so the exponent byte is 128 + 1 = 129 and the mantissa 0.5 * 256
    // = 128. The others use the same exponent: 0.5 gives 64 and 0.25 gives 32.
    setcolr(c, 1, 0.5, 0.25);
    EXPECT_EQ(c[0], 128);
    EXPECT_EQ(c[1], 64);
    EXPECT_EQ(c[2], 32);
    EXPECT_EQ(c[3], 129);
    COLOR f;
    colr_color(f, c);
    // Decoding adds half a step to the mantissa: (128 + 0.5) / 256 * 2 = 1.00390625.
    EXPECT_EQ(f[0], 1.00390625f);
    EXPECT_EQ(f[1], 0.50390625f);
    EXPECT_EQ(f[2], 0.25390625f);

    // A pixel whose largest component is as small as 1e-33 is coded as four zero bytes.
    setcolr(c, 1e-33, 1e-40, 0);
    EXPECT_EQ(c[0] | c[1] | c[2] | c[3], 0);
    setcolr(c, 2, -1, 0.5);
    EXPECT_EQ(c[1], 0);
    EXPECT_GE(c[0], 128);
    // An exponent byte of zero means black, whatever the mantissas hold.
    COLR black = {200, 100, 50, 0};
    colr_color(f, black);
    EXPECT_EQ(f[0] + f[1] + f[2], 0.f);
    // the largest component always has a mantissa of 128..255
    for (double v = 1e-20; v < 1e20; v *= 3.7) {
        setcolr(c, v, v / 3, v / 7);
        EXPECT_GE(c[0], 128) << v;
        colr_color(f, c);
        // With a mantissa of at least 128, one step is at most 1/128 of the value.
        EXPECT_NEAR(f[0], v, v / 128) << v;
    }
}

TEST(Rgbe, FlatScanlines)
{
    // These widths lie just outside the run-length range. Seven is one short of the minimum of 8,
    // and 32768 has the high byte 128, whose top bit would make a coded scanline's header read as
    // a flat pixel. Each pixel therefore takes its plain four bytes.
    for (int len : {7, 32768}) {
        std::vector<Px> px(len);
        for (int i = 0; i < len; i++)
            px[i] = {(unsigned char)(i * 7), (unsigned char)(i * 3), 5, 130};
        Bytes out = writeColrs(px);
        EXPECT_EQ(out.size(), (size_t)len * 4);
        EXPECT_EQ(0, memcmp(out.data(), px.data(), out.size()));
        std::vector<Px> back(len);
        EXPECT_EQ(readColrs(out, back), 0);
        EXPECT_EQ(back, px);
    }
}

// Each case varies the first byte of the pixels and leaves the other three at zero. A count above
// 128 means a run of count - 128 copies of the next byte; a count up to 128 means that many
// literal bytes follow. So 300 equal bytes split into runs of 127, 127 and 46. An opening pair
// becomes a run of its own when a long run follows it directly, but stays literal in the case
// without one.
TEST(Rgbe, RunLengthExamples)
{
    struct Case {
        const char *name;
        std::vector<unsigned char> comp; // one byte position's values
        std::vector<unsigned char> want;  // its coded bytes
    };
    std::vector<unsigned char> a3b5 = {9, 9, 9, 4, 4, 4, 4, 4};
    std::vector<unsigned char> alt(300), same(300, 77);
    for (int i = 0; i < 300; i++)
        alt[i] = i & 1 ? 10 : 20;
    std::vector<unsigned char> altCoded;
    // A literal block holds at most 128 bytes, so the 300 alternating values split into blocks of
    // 128, 128 and 44.
    for (int pos = 0; pos < 300; pos += 128) {
        int n = 300 - pos < 128 ? 300 - pos : 128;
        altCoded.push_back((unsigned char)n);
        for (int k = 0; k < n; k++)
            altCoded.push_back(alt[pos + k]);
    }
    Case cases[] = {
        {"eight equal", std::vector<unsigned char>(8, 5), {136, 5}},
        {"short run then run", a3b5, {131, 9, 133, 4}},
        {"alternating", alt, altCoded},
        {"long run", same, {255, 77, 255, 77, 128 + 46, 77}},
        {"pair before run", {1, 1, 5, 5, 5, 5, 5, 5}, {130, 1, 134, 5}},
        {"no run", {1, 1, 2, 3, 4, 5, 6, 7}, {8, 1, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (auto &c : cases) {
        int len = (int)c.comp.size();
        std::vector<Px> px(len);
        for (int i = 0; i < len; i++)
            px[i] = {c.comp[i], 0, 0, 0};
        Bytes out = writeColrs(px);
        Bytes want(c.want.size() + 4);
        // The scanline header is 2, 2 and the width with its high byte first; 300 becomes 1, 44.
        want[0] = want[1] = 2;
        want[2] = (unsigned char)(len >> 8);
        want[3] = (unsigned char)(len & 255);
        std::copy(c.want.begin(), c.want.end(), want.begin() + 4);
        // The three constant zero positions follow, each coded by itself. At width 300 each gives
        // 255 0 255 0 174 0, and at width 8 just 136 0.
        for (int k = 0; k < 3; k++) {
            want.push_back((unsigned char)(128 + (len > 127 ? 127 : len)));
            want.push_back(0);
            for (int rest = len - 127; rest > 0; rest -= 127) {
                want.push_back((unsigned char)(128 + (rest > 127 ? 127 : rest)));
                want.push_back(0);
            }
        }
        EXPECT_EQ(out, want) << c.name;
        std::vector<Px> back(len);
        EXPECT_EQ(readColrs(out, back), 0) << c.name;
        EXPECT_EQ(back, px) << c.name;
    }
}

TEST(Rgbe, EightIdenticalPixelsExactBytes)
{
    std::vector<Px> px(8, Px{10, 20, 30, 140});
    Bytes want = {2, 2, 0, 8, 136, 10, 136, 20, 136, 30, 136, 140};
    EXPECT_EQ(writeColrs(px), want);
}

TEST(Rgbe, ReadErrors)
{
    // The codes 137 and 9 both ask for nine values where eight remain. A literal count of 0
    // consumes nothing and the next code is read as usual. A repeat marker in first place has no
    // pixel to repeat, and seven bytes cannot fill two flat pixels.
    struct Case {
        const char *name;
        Bytes in;
        int len;
        int want;
    } cases[] = {
        {"width mismatch", {2, 2, 0, 9, 136, 1, 136, 1, 136, 1, 136, 1}, 8, -1},
        {"run past end", {2, 2, 0, 8, 137, 1}, 8, -1},
        {"literal past end", {2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, -1},
        {"truncated run", {2, 2, 0, 8, 136}, 8, -1},
        {"truncated header", {2, 2, 0}, 8, -1},
        {"empty", {}, 8, -1},
        {"zero literal allowed",
         {2, 2, 0, 8, 0, 136, 1, 136, 1, 136, 1, 136, 1}, 8, 0},
        {"marker first", {1, 1, 1, 3}, 4, -1},
        {"short flat", {1, 2, 3, 4, 5, 6, 7}, 2, -1},
    };
    for (auto &c : cases) {
        std::vector<Px> px(c.len);
        EXPECT_EQ(readColrs(c.in, px), c.want) << c.name;
    }
}

TEST(Rgbe, FlatPixelStartingWithTwo)
{
    // 2, 2, 200 (top bit set): a flat pixel, followed by older-form pixels
    Bytes in = {2, 2, 200, 130};
    for (int i = 1; i < 8; i++)
        in.insert(in.end(), {(unsigned char)i, 5, 6, 131});
    // Eight pixels is wide enough for run-length coding, so the reader has to inspect the first
    // bytes and still deliver them as a pixel once they prove not to be a header.
    std::vector<Px> px(8);
    ASSERT_EQ(readColrs(in, px), 0);
    EXPECT_EQ(px[0], (Px{2, 2, 200, 130}));
    EXPECT_EQ(px[7], (Px{7, 5, 6, 131}));
    // 2 followed by something other than 2
    Bytes in2 = {2, 9, 3, 130};
    for (int i = 1; i < 8; i++)
        in2.insert(in2.end(), {3, 3, 3, 3});
    ASSERT_EQ(readColrs(in2, px), 0);
    EXPECT_EQ(px[0], (Px{2, 9, 3, 130}));
}

TEST(Rgbe, OldFormRepeats)
{
    // (1,1,1,3) then (1,1,1,1): 3 + 256 repeats, cut at the scanline end
    Bytes in = {10, 20, 30, 128, 1, 1, 1, 3, 1, 1, 1, 1};
    std::vector<Px> px(400, Px{0, 0, 0, 0});
    FILE *fp = fmemopen(in.data(), in.size(), "rb");
    // 400 pixels: 1 + 259 repeats then the stream ends
    EXPECT_EQ(freadcolrs(reinterpret_cast<COLR *>(px.data()), 400, fp), -1);
    fclose(fp);
    // The data yields 260 pixels, so index 259 is the last one filled and 260 keeps its initial
    // zero although the call failed.
    EXPECT_EQ(px[259], (Px{10, 20, 30, 128}));
    EXPECT_EQ(px[260], (Px{0, 0, 0, 0}));
    // With 100 pixels the second marker supplies 96 of its 256 repeats and the read succeeds.
    std::vector<Px> small(100);
    EXPECT_EQ(readColrs(in, small), 0);
    EXPECT_EQ(small[99], (Px{10, 20, 30, 128}));
    // a long chain of markers keeps its shift bounded
    Bytes chain = {1, 2, 3, 130};
    for (int i = 0; i < 12; i++)
        chain.insert(chain.end(), {1, 1, 1, 255});
    // The first pixel and two markers give 1 + 255 + 255 * 256 = 65536 pixels, leaving 4464 for
    // the third marker.
    std::vector<Px> many(70000);
    EXPECT_EQ(readColrs(chain, many), 0);
    EXPECT_EQ(many.back(), (Px{1, 2, 3, 130}));
}

// A literal pixel between two repeat markers starts the count afresh: the
// second marker repeats its own count, not that count times 256.
TEST(Rgbe, OldFormLiteralBetweenRepeatsResetsTheCount)
{
    const Px a{10, 20, 30, 128}, b{40, 50, 60, 129}, c{70, 80, 90, 130};
    Bytes in = {a[0], a[1], a[2], a[3], 1, 1, 1, 2, b[0], b[1], b[2], b[3], 1, 1, 1, 3,
                c[0], c[1], c[2], c[3]};
    std::vector<Px> px(8, Px{0, 0, 0, 0});
    // If the second marker counted 3 * 256, copies of b would fill the scanline and c would never
    // be reached.
    ASSERT_EQ(readColrs(in, px), 0);
    const std::vector<Px> want = {a, a, a, b, b, b, b, c};
    EXPECT_EQ(px, want);
}

// Reads one scanline into a growing buffer; the buffer and its capacity
// are handed back for inspection.
struct Grown {
    int result = 0;
    // Starts at 0 to agree with the null buffer passed in; the reader updates both together.
    int cap = 0;
    std::vector<Px> px;
};

Grown readGrowing(Bytes in, int len)
{
    Grown g;
    COLR *buf = nullptr;
    FILE *fp = fmemopen(in.data(), in.size(), "rb");
    g.result = freadcolrsgrow(&buf, &g.cap, len, fp);
    fclose(fp);
    // Pixels are copied out only on success, when all len of them have been decoded. The buffer is
    // freed either way.
    if (g.result == 0)
        g.px.assign(reinterpret_cast<Px *>(buf), reinterpret_cast<Px *>(buf) + len);
    free(buf);
    return g;
}

TEST(Rgbe, GrowingReadMatchesFixedRead)
{
    std::vector<Px> wide(40000);
    for (size_t i = 0; i < wide.size(); i++)
        wide[i] = Px{(unsigned char)(i % 7), (unsigned char)(i / 300), 9, 130};
    std::vector<Px> coded(300);
    for (size_t i = 0; i < coded.size(); i++)
        coded[i] = Px{(unsigned char)i, 7, (unsigned char)(i / 50), 129};
    Bytes chain = {1, 2, 3, 130};
    // Reaching 200000 pixels needs 134464 repeats from the third marker, more than 255 * 256 =
    // 65280, so its unit has to be larger than 256.
    for (int i = 0; i < 3; i++)
        chain.insert(chain.end(), {1, 1, 1, 255});
    struct Case {
        const char *name;
        Bytes in;
        int len;
    } cases[] = {
        {"run-length coded", writeColrs(coded), 300},
        {"flat, over-long width", writeColrs(wide), 40000},
        {"repeat chain, over-long width", chain, 200000},
        {"short width", writeColrs({Px{1, 2, 3, 4}, Px{5, 6, 7, 8}}), 2},
    };
    for (auto &c : cases) {
        std::vector<Px> want(c.len);
        ASSERT_EQ(readColrs(c.in, want), 0) << c.name;
        Grown g = readGrowing(c.in, c.len);
        ASSERT_EQ(g.result, 0) << c.name;
        // On success the capacity is exactly the width, with no spare room left from growing.
        EXPECT_EQ(g.cap, c.len) << c.name;
        EXPECT_EQ(g.px, want) << c.name;
    }
}

TEST(Rgbe, GrowingReadClaimsMemoryOnlyForDecodedPixels)
{
    // A width of 2^27 with three pixels of data: the buffer stays small.
    Bytes in = {10, 20, 30, 128, 11, 21, 31, 128, 12, 22, 32, 128};
    Grown g = readGrowing(in, 1 << 27);
    // The data ends after three pixels, so the read fails. The buffer may hold up to 65536 pixels
    // by then, far below the 512 MB that the full width would need at four bytes each.
    EXPECT_EQ(g.result, -1);
    EXPECT_GT(g.cap, 0);
    EXPECT_LE(g.cap, 1 << 16);
    // bad arguments
    COLR *buf = nullptr;
    // A null buffer that claims room for five pixels contradicts itself.
    int cap = 5;
    EXPECT_EQ(freadcolrsgrow(&buf, &cap, 8, stdin), -1);
    EXPECT_EQ(freadcolrsgrow(nullptr, &cap, 8, stdin), -1);
}

TEST(Rgbe, FloatScanlines)
{
    const int len = 50;
    std::vector<float> in(len * 3);
    for (int i = 0; i < len; i++) {
        // Red is constant for 25 pixels and then climbs from 250 to 490, so its mantissas give
        // both a run and changing values.
        in[3 * i] = i < 25 ? 0.75f : i * 10.f;
        in[3 * i + 1] = 0.5f;
        in[3 * i + 2] = i * 0.001f;
    }
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    ASSERT_EQ(fwritescan(reinterpret_cast<const COLOR *>(in.data()), len, fp), 0);
    fclose(fp);
    std::vector<float> out(len * 3);
    fp = fmemopen(buf, size, "rb");
    ASSERT_EQ(freadscan(reinterpret_cast<COLOR *>(out.data()), len, fp), 0);
    fclose(fp);
    free(buf);
    for (int i = 0; i < len * 3; i++) {
        // i / 3 * 3 is the index of the pixel's first component, so i = 5 compares against the
        // maximum of elements 3 to 5.
        float mx = std::max({in[i / 3 * 3], in[i / 3 * 3 + 1], in[i / 3 * 3 + 2]});
        EXPECT_NEAR(out[i], in[i], mx / 128) << i;
    }
    // The reds differ by about 5 percent, inside a limit of 0.1 but beyond 0.01.
    COLOR a = {1, 1, 1}, b = {1.05f, 1, 1};
    EXPECT_EQ(bigdiff(a, b, 0.1), 0);
    EXPECT_EQ(bigdiff(a, b, 0.01), 1);
}

TEST(Rgbe, TempBuffer)
{
    char *a = tempbuffer(100);
    ASSERT_NE(a, nullptr);
    // A request that already fits returns the same block. After the larger request the address is
    // only checked for null, since a growing block may move.
    EXPECT_EQ(tempbuffer(50), a);
    EXPECT_NE(tempbuffer(1000), nullptr);
    EXPECT_EQ(tempbuffer(0), nullptr);
}

TEST(Rgbe, ByteOperations)
{
    std::vector<Px> px = {{128, 64, 0, 128}, {200, 100, 50, 130}, {255, 255, 255, 60}};
    auto copy = px;
    shiftcolrs(reinterpret_cast<COLR *>(copy.data()), 3, 0);
    EXPECT_EQ(copy, px);
    shiftcolrs(reinterpret_cast<COLR *>(copy.data()), 3, 2);
    EXPECT_EQ(copy[0][3], 130);
    copy = px;
    shiftcolrs(reinterpret_cast<COLR *>(copy.data()), 3, -70);
    // 60 - 70 falls below zero, so the whole pixel turns black, while 128 - 70 = 58 can still be
    // stored.
    EXPECT_EQ(copy[2], (Px{0, 0, 0, 0}));
    EXPECT_EQ(copy[0][3], 58);

    copy = px;
    normcolrs(reinterpret_cast<COLR *>(copy.data()), 3, 0);
    EXPECT_EQ(copy[0], (Px{128, 64, 0, 128}));
    // Normalising moves the exponent into the mantissas. For exponent 130, 50 becomes (2 * 50 + 1)
    // << 1 = 202, while 200 and 100 give 802 and 402 and are capped at 255. Exponent 60 shifts
    // everything out to zero.
    EXPECT_EQ(copy[1], (Px{255, 255, 202, 128})); // s = 2: (2b+1)<<1
    EXPECT_EQ(copy[2], (Px{0, 0, 0, 128}));

    // A gamma of 1 makes the correction an identity, so 128 and 64 at exponent 128 pass through
    // unchanged and can be checked exactly.
    EXPECT_EQ(setcolrgam(1.0), 0);
    copy = px;
    ASSERT_EQ(colrs_gambs(reinterpret_cast<COLR *>(copy.data()), 3), 0);
    EXPECT_EQ(copy[0][0], 128);
    EXPECT_EQ(copy[0][1], 64);
    EXPECT_EQ(copy[0][3], 128);
    ASSERT_EQ(gambs_colrs(reinterpret_cast<COLR *>(copy.data()), 1), 0);
    EXPECT_EQ(copy[0][0], 128);
    EXPECT_EQ(copy[0][3], 128);
}

} // namespace
