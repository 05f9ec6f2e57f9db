/*
 * Builds small TIFF images in memory, as bare headers or with TiffBuilder, and reads them back
 * through TIFFin to pin down what it accepts, converts and refuses. A reading goes in steps: Open
 * or OpenFile attaches the data, SetIFD or SeekIFD picks a directory, FindTag, FirstTag or NextTag
 * picks an entry, and GetData, GetReal and the like read it. Calls that are given a tag number
 * look the entry up themselves. Reading a value can move the stream away from the directory, so
 * several tests also check where NextTag goes on afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "formats/tiff_builder.h"
#include "tiffin.h"
#include "support/tempfile.h"

namespace {

bool Open(TIFFin& t, const std::vector<uint8_t>& b)
{
    return t.UseBuffer((const char*)b.data(), (int)b.size());
}

// Takes exactly 8 bytes from h, whose zero bytes rule out strlen, and adds one more byte because
// UseBuffer refuses data of 8 bytes or less.
std::vector<uint8_t> Header(const char* h)
{
    std::vector<uint8_t> b(h, h + 8);
    b.push_back(0);
    return b;
}

} // namespace

TEST(TIFFin, HeaderTest)
{
    struct Case { const char* bytes; bool ok; bool le; };
    // The le column counts for accepted headers alone; the loop does not compare it for the
    // refused ones. The last row has the MM mark with its version word in the II order, so it
    // reads as 0x2a00.
    const Case cases[] = {
        {"II\x2a\x00\x08\x00\x00\x00", true, true},
        {"MM\x00\x2a\x00\x00\x00\x08", true, false},
        {"IM\x2a\x00\x08\x00\x00\x00", false, true},
        // BigTIFF: offsets of 8 bytes, then a zero word
        {"II\x2b\x00\x08\x00\x00\x00", true, true},
        {"MM\x00\x2b\x00\x08\x00\x00", true, false},
        {"II\x2b\x00\x04\x00\x00\x00", false, true},
        {"II\x2b\x00\x08\x00\x01\x00", false, true},
        {"MM\x2a\x00\x00\x00\x00\x08", false, true},
    };
    for (const Case& c : cases) {
        // A fresh object for each header, so that the null stream after a refusal cannot come from
        // an earlier case.
        TIFFin t;
        EXPECT_EQ(Open(t, Header(c.bytes)), c.ok) << c.bytes;
        EXPECT_EQ(t.Ready(), c.ok);
        if (c.ok)
            EXPECT_EQ(t.littleEndian, c.le);
        else
            EXPECT_EQ(t.stream, nullptr);
    }
}

TEST(TIFFin, BufferLength)
{
    std::vector<uint8_t> b = Header("II\x2a\x00\x08\x00\x00\x00");
    TIFFin t;
    EXPECT_FALSE(t.UseBuffer((const char*)b.data(), 8));
    EXPECT_TRUE(t.UseBuffer((const char*)b.data(), 9));
    EXPECT_EQ(t.dataSize, 9);
    EXPECT_FALSE(t.UseBuffer(nullptr, 100));
}

TEST(TIFFin, DirectoryChain)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Shorts(d0, 256, {100});
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    EXPECT_TRUE(t.SetIFD(0));
    EXPECT_FALSE(t.SetIFD(1));
    // First directory offset past the end of the data.
    b[4] = 0xff;
    // Byte 4 is the low byte of the little-endian offset, which goes from 8 to 255 in a file of 26
    // bytes. Opening still succeeds; it is SetIFD that finds the directory out of reach.
    ASSERT_TRUE(Open(t, b));
    EXPECT_FALSE(t.SetIFD(0));
}

TEST(TIFFin, SecondDirectoryAndLoop)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Shorts(d0, 256, {1});
    int d1 = tb.AddIfd();
    tb.Shorts(d1, 256, {2});
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(1));
    EXPECT_EQ(t.GetInteger(256), 2);
    // Point the second directory's next offset back at the first: a loop.
    size_t next1 = 8 + 18 + 2 + 12;
    // The position adds the header (8), the first directory (2 + 12 + 4 = 18) and the second one's
    // count (2) and entry (12): 40, where its next offset of 0 stood. Setting the low byte to 8
    // names the first directory.
    b[next1] = 8;
    ASSERT_TRUE(Open(t, b));
    // Following the loop goes 0, 1, 0, 1, so index 5 ends on the second directory. A loop has no
    // last directory to stop at, so the huge index must be refused by some other limit.
    EXPECT_TRUE(t.SetIFD(5));
    EXPECT_FALSE(t.SetIFD(4000000000u));
}

TEST(TIFFin, LongAsciiIsCut)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Ascii(d0, 270, std::string(600, 'x'));
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));
    char text[1024];
    // Filled with 'z' so that strlen finds 511 only if the call wrote the terminator itself: 511
    // characters and the zero make 512 bytes, though the buffer holds 1024.
    std::memset(text, 'z', sizeof text);
    ASSERT_TRUE(t.GetTagValue(270, text, TDTascii, sizeof text));
    EXPECT_EQ(std::strlen(text), 511u);
    // The destination's capacity bounds the copy.
    char small[16];
    std::memset(small, 'z', sizeof small);
    // A capacity of 10 leaves room for 9 characters and the terminator. The 'z' still at index 10
    // shows that nothing was written past it.
    ASSERT_TRUE(t.GetTagValue(270, small, TDTascii, 10));
    EXPECT_EQ(std::string(small), std::string(9, 'x'));
    EXPECT_EQ(small[10], 'z');
    double d;
    // A double needs 8 bytes, so a capacity of 4 must give a refusal and not a partial copy.
    EXPECT_FALSE(t.GetTagValue(270, &d, TDTdouble, 4));
}

class TIFFinValues : public ::testing::TestWithParam<bool> {};

TEST_P(TIFFinValues, TypedValues)
{
    bool le = GetParam();
    TiffBuilder tb(le);
    int d0 = tb.AddIfd();
    // The last argument, where given, is the TIFF field type: 6, 8, 9 and 10 are the signed byte,
    // short, long and rational. The same bits then read differently, as tags 4 and 5 show with
    // 0xffffffff.
    tb.Rationals(d0, 1, {1, 3});
    tb.Rationals(d0, 2, {5, 0});
    tb.Shorts(d0, 3, {0xffff}, 8);
    tb.Longs(d0, 4, {0xffffffffu});
    tb.Longs(d0, 5, {0xffffffffu}, 9);
    tb.Rationals(d0, 6, {(uint32_t)-3, 2}, 10);
    tb.Double(d0, 7, 1.5);
    tb.Shorts(d0, 8, {7});
    tb.Bytes(d0, 9, {0x80}, 6);
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));

    float f = 0;
    ASSERT_TRUE(t.FindTag(1));
    EXPECT_EQ(t.GetData(&f, TDTfloat, 1), 1);
    EXPECT_FLOAT_EQ(f, 0.33333334f);
    ASSERT_TRUE(t.FindTag(2));
    EXPECT_EQ(t.GetData(&f, TDTfloat, 1), 1);
    // A zero denominator (5/0) gives 0 and still counts as one value read.
    EXPECT_EQ(f, 0.0f);

    EXPECT_EQ(t.GetInteger(3), -1);
    // As an int the unsigned 0xffffffff wraps to -1; GetReal keeps 4294967295 because a double
    // holds it exactly.
    EXPECT_EQ(t.GetInteger(4), -1);
    EXPECT_EQ(t.GetReal(4), 4294967295.0);
    EXPECT_EQ(t.GetReal(5), -1.0);
    EXPECT_EQ(t.GetReal(6), -1.5);
    ASSERT_TRUE(t.FindTag(6));
    // The width of 4 asks for the quotient as a float; the signed -3/2 must keep its sign.
    EXPECT_EQ(t.GetData(&f, TDTrational, 1, 4), 1);
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(t.GetReal(7), 1.5);
    double d = 0;
    EXPECT_TRUE(t.GetTagValue(7, &d, TDTdouble, sizeof d));
    EXPECT_EQ(d, 1.5);
    // A double never converts to float width.
    ASSERT_TRUE(t.FindTag(7));
    EXPECT_EQ(t.GetData(&f, TDTfloat, 1, 4), 0);

    uint32_t l = 0;
    ASSERT_TRUE(t.FindTag(8));
    // A stored SHORT is not widened to a requested long. TDTany below takes the value in its
    // stored type, hence the 16-bit destination.
    EXPECT_EQ(t.GetData(&l, TDTlong, 1), 0);
    uint16_t s = 0;
    ASSERT_TRUE(t.FindTag(8));
    EXPECT_EQ(t.GetData(&s, TDTany, 1), 1);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(t.GetInteger(9), -128);
    EXPECT_EQ(t.GetReal(9), -128.0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, TIFFinValues, ::testing::Bool());

TEST(TIFFin, WalkAfterValues)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Shorts(d0, 10, {5});
    tb.Rationals(d0, 11, {1, 2});
    tb.Shorts(d0, 12, {6});
    tb.Shorts(d0, 13, {7});
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));
    EXPECT_EQ(t.FirstTag(), 10);
    EXPECT_EQ(t.GetInteger(), 5);
    // One SHORT fits in the entry itself and leaves state 3, while the 8-byte rational lies
    // elsewhere and leaves state 1. NextTag has to reach the following entry from both.
    EXPECT_EQ(t.state, 3);
    EXPECT_EQ(t.NextTag(), 11);
    EXPECT_EQ(t.GetReal(), 0.5);
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.NextTag(), 12);
    EXPECT_EQ(t.NextTag(), 13);
    EXPECT_EQ(t.NextTag(), -1);
    EXPECT_FALSE(t.FindTag(99));
    // A failed search leaves no entry to go on from, so the walk is at its end until FirstTag
    // starts it again.
    EXPECT_EQ(t.NextTag(), -1);
    EXPECT_EQ(t.FirstTag(), 10);
}

TEST(TIFFin, TruncatedValuesAreAbsent)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Ascii(d0, 270, std::string(100, 'a'));
    tb.Shorts(d0, 256, {1, 2, 3, 4});
    std::vector<uint8_t> b = tb.Build();
    // Header and directory take 38 bytes and the values 109 (101 of text with its terminator, 8 of
    // shorts). Dropping 60 leaves the directory whole but cuts into the values.
    b.resize(b.size() - 60);
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));
    char text[512];
    EXPECT_FALSE(t.GetTagValue(270, text, TDTascii, sizeof text));
    // Count far beyond the data.
    TiffBuilder tb2;
    d0 = tb2.AddIfd();
    // Type 3 is SHORT, so this count claims 4294967294 bytes, more than a signed 32-bit size can
    // hold. Asking for just 4 of them must still give none.
    tb2.Raw(d0, 300, 3, 0x7fffffff, {0, 0, 0, 16});
    b = tb2.Build();
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));
    uint16_t v[4];
    ASSERT_TRUE(t.FindTag(300));
    EXPECT_EQ(t.GetData(v, TDTshort, 4), 0);
}

TEST(TIFFin, StreamLending)
{
    std::vector<uint8_t> b = Header("II\x2a\x00\x08\x00\x00\x00");
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    std::istream* s = t.GrabStream(4);
    ASSERT_NE(s, nullptr);
    // While the stream is lent the object is not ready; ReleaseStream gives it back. The byte read
    // at offset 4 is the low byte of the first directory offset.
    EXPECT_FALSE(t.Ready());
    EXPECT_EQ(s->get(), 8);
    t.ReleaseStream(s);
    EXPECT_TRUE(t.Ready());
    EXPECT_EQ(t.GrabStream(100), nullptr);
    // The refused offset of 100, past the 9 bytes, must not leave the stream marked as lent, or
    // this call would fail too.
    s = t.GrabStream(0);
    ASSERT_NE(s, nullptr);
    t.Close();
    EXPECT_EQ(s->get(), 'I'); // still alive after Close
    t.ReleaseStream(s);       // deleted here (sanitizers check the leak)
}

TEST(TIFFin, OpenFile)
{
    TiffBuilder tb(false);
    int d0 = tb.AddIfd();
    tb.Shorts(d0, 256, {640});
    std::vector<uint8_t> b = tb.Build();
    bvtest::TempFile file(".tif", std::string(b.begin(), b.end()));
    ASSERT_FALSE(file.path().empty());
    const char* path = file.c_str();
    TIFFin t;
    EXPECT_TRUE(t.OpenFile(path));
    EXPECT_TRUE(t.SetIFD(0));
    EXPECT_EQ(t.GetInteger(256), 640);
    EXPECT_FALSE(t.OpenFile("/nonexistent/file.tif"));
    EXPECT_FALSE(t.OpenFile(nullptr));
}

TEST(TIFFin, CleanString)
{
    struct Case { const char* in; const char* out; bool ok; };
    const Case cases[] = {
        {"  hello  ", "hello", true},
        {"\n\tab\ncd\n", "ab?cd?", true},
        {"x\x7f\xc3y", "x??y", true},
        {"   ", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        char buf[32];
        // cleanString works in place, so the literal is copied to a writable buffer first. Leading
        // white space goes, trailing blanks go, and control or non-ASCII bytes become '?', a
        // trailing newline included. False means that nothing is left.
        std::strcpy(buf, c.in);
        EXPECT_EQ(cleanString(buf), c.ok) << c.in;
        EXPECT_STREQ(buf, c.out);
    }
}

TEST(TIFFin, DirectoryOffsets)
{
    for (bool le : {true, false}) {
        TiffBuilder tb(le);
        int d0 = tb.AddIfd();
        int sub = tb.AddIfd(false);
        tb.Shorts(sub, 1, {9});
        tb.Link(d0, 20, sub);
        tb.Link(d0, 21, sub, 13);
        // Types 13 and 18 are IFD and IFD8, the second with an offset of 8 bytes. Tag 24 holds
        // 0x100000008, which does not fit the 32-bit result, and tag 25 has a count of 0.
        tb.Link(d0, 22, sub, 18);
        tb.Shorts(d0, 23, {40});
        tb.Raw(d0, 24, 18, 1, le ? std::vector<uint8_t>{8, 0, 0, 0, 1, 0, 0, 0}
                                 : std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 8});
        tb.Raw(d0, 25, 13, 0, {});
        tb.Raw(d0, 26, 18, 1, {8, 0, 0}); // its eight bytes run past the end
        std::vector<uint8_t> b = tb.Build();
        TIFFin t;
        ASSERT_TRUE(Open(t, b));
        ASSERT_TRUE(t.SetIFD(0));
        struct Case {
            int tag;
            bool ok;
        };
        const Case cases[] = {{20, true}, {21, true},  {22, true}, {23, false},
                              {24, false}, {25, false}, {26, false}, {99, false}};
        for (const Case& c : cases) {
            uint32_t off = 0;
            EXPECT_EQ(t.GetOffset(&off, c.tag), c.ok) << c.tag << (le ? " II" : " MM");
            if (c.ok) {
                ASSERT_TRUE(t.SeekIFD(off));
                EXPECT_EQ(t.GetInteger(1), 9);
                // SeekIFD moved to the sub-directory, so the main one must be current again before
                // the next tag is looked up.
                ASSERT_TRUE(t.SetIFD(0));
            }
        }
        // An inline offset leaves the walk at the next entry.
        ASSERT_TRUE(t.FindTag(21));
        uint32_t off = 0;
        ASSERT_TRUE(t.GetOffset(&off));
        EXPECT_EQ(t.NextTag(), 22);
        EXPECT_FALSE(t.GetOffset(nullptr, 20));
    }
}

TEST(TIFFin, UndefinedRationals)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Rationals(d0, 1, {47, 1, 30, 1, 0, 1});
    tb.Rationals(d0, 2, {47, 1, 0, 0, 0, 1});
    tb.Shorts(d0, 3, {7, 8});
    tb.Ascii(d0, 4, "text");
    tb.Rationals(d0, 5, {(uint32_t)-3, 2}, 10);
    tb.Shorts(d0, 6, {5});
    tb.Rationals(d0, 7, {0, 0});
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));
    double v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(t.FindTag(1));
    // Three values are stored, so asking for four gives 3. The sum is 47 + 30/60 + 0/3600 = 47.5;
    // the 0/1 is a proper zero, unlike the 0/0 in tag 2, which makes the whole reading give 0.
    ASSERT_EQ(t.GetReals(v, 4), 3);
    EXPECT_EQ(v[0] + v[1] / 60 + v[2] / 3600, 47.5);
    ASSERT_TRUE(t.FindTag(2));
    EXPECT_EQ(t.GetReals(v, 3), 0);
    // Only the values asked for count: the 0/0 is the second.
    ASSERT_TRUE(t.FindTag(2));
    EXPECT_EQ(t.GetReals(v, 1), 1);
    ASSERT_TRUE(t.FindTag(3));
    ASSERT_EQ(t.GetReals(v, 2), 2);
    EXPECT_EQ(v[1], 8.0);
    EXPECT_EQ(t.NextTag(), 4);
    EXPECT_EQ(t.GetReals(v, 1), 0);
    ASSERT_TRUE(t.FindTag(5));
    ASSERT_EQ(t.GetReals(v, 1), 1);
    EXPECT_EQ(v[0], -1.5);
    // GetReal still reads a 0/0 as 0.
    EXPECT_EQ(t.GetReal(7), 0.0);
    EXPECT_EQ(t.GetReal(6), 5.0);
}

// The parts of a RATIONAL, where the quotient hides them; another type
// is left for another reading.
TEST(TIFFin, RationalParts)
{
    TiffBuilder tb;
    int d0 = tb.AddIfd();
    tb.Rationals(d0, 1, {0xFFFFFFFFu, 1000, 3, 4});
    tb.Rationals(d0, 2, {1, 0});
    tb.Shorts(d0, 3, {7});
    tb.Rationals(d0, 4, {(uint32_t)-3, 2}, 10);
    std::vector<uint8_t> b = tb.Build();
    TIFFin t;
    ASSERT_TRUE(Open(t, b));
    ASSERT_TRUE(t.SetIFD(0));
    uint32_t num = 0, den = 0;
    ASSERT_TRUE(t.FindTag(1));
    // Two pairs are stored and the first is returned. 4294967295/1000 keeps its parts exactly, and
    // the 1/0 that follows is handed over as it is.
    ASSERT_TRUE(t.GetRational(&num, &den));
    EXPECT_EQ(num, 0xFFFFFFFFu);
    EXPECT_EQ(den, 1000u);
    EXPECT_EQ(t.NextTag(), 2);
    ASSERT_TRUE(t.GetRational(&num, &den));
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(den, 0u);
    EXPECT_EQ(t.NextTag(), 3);
    EXPECT_FALSE(t.GetRational(&num, &den));
    // The refusal must leave the entry readable, so GetReal works here without another FindTag.
    // The signed rational behaves the same, since its parts would not fit the unsigned results.
    EXPECT_EQ(t.GetReal(), 7.0);
    EXPECT_EQ(t.NextTag(), 4);
    EXPECT_FALSE(t.GetRational(&num, &den));
    EXPECT_EQ(t.GetReal(), -1.5);
    EXPECT_EQ(t.NextTag(), -1);
    EXPECT_FALSE(t.GetRational(&num, &den));
}
