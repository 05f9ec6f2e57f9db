/*
 * Checks reading, matching and writing of text picture headers, using memory streams in place of
 * files. Small helpers open a stream over a string, run one header call and close the stream, so
 * each case is a line of input with its expected result. Output is looked at after the stream is
 * closed, since closing is what flushes the text into the buffer. The return codes matter as much
 * as the text: they tell a missing item from a damaged header.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "header.h"

namespace {

struct Lines {
    std::vector<std::string> v;
};

// Callback for getheader, which passes p through untouched. The returned 1s are summed by
// getheader, so its result is the number of lines seen.
int collect(char *line, void *p)
{
    static_cast<Lines *>(p)->v.push_back(line);
    return 1;
}

// When rest is given, it receives up to 63 bytes that follow the header, which shows where the
// stream was left.
int getheaderOf(const std::string &text, Lines &lines, std::string *rest = nullptr)
{
    // fmemopen takes a non-const pointer, but mode "r" does not write through it.
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    int r = getheader(fp, collect, &lines);
    if (rest) {
        char buf[64] = {0};
        size_t n = fread(buf, 1, sizeof buf - 1, fp);
        rest->assign(buf, n);
    }
    fclose(fp);
    return r;
}

TEST(Header, GetHeader)
{
    Lines l;
    std::string rest;
    // A blank line ends the header even when it ends in CR LF. It is consumed, and the resolution
    // line after it stays unread.
    EXPECT_EQ(getheaderOf("#?RADIANCE\nFORMAT=x\n\r\n-Y 1 +X 1\n", l, &rest), 2);
    EXPECT_EQ(l.v[1], "FORMAT=x\n");
    EXPECT_EQ(rest, "-Y 1 +X 1\n");
    l.v.clear();
    EXPECT_EQ(getheaderOf("#?RADIANCE\n\n", l), 1);
    // A header that starts with a control byte is refused, and so is one that reaches the end of
    // input before a blank line.
    EXPECT_EQ(getheaderOf("\x01#?RADIANCE\n\n", l), -1);
    EXPECT_EQ(getheaderOf("#?RADIANCE\nno end\n", l), -1);
    EXPECT_EQ(getheaderOf("", l), -1);

    Lines big;
    std::string longLine(3000, 'a');
    EXPECT_EQ(getheaderOf("#?R\n" + longLine + "\n\n", big), 3);
    ASSERT_EQ(big.v.size(), 3u);
    // A long line arrives in pieces. The 3000 letters and the newline split into 2046 and 955
    // characters, so with the first line the callback runs three times.
    EXPECT_EQ(big.v[1].size(), 2046u);
    EXPECT_EQ(big.v[2].size(), 3000u - 2046u + 1u);
}

// A negative return stops getheader, which hands the value back to its caller.
int stopper(char *, void *) { return -1; }

TEST(Header, CallbackStops)
{
    std::string t = "#?R\nA\n\n";
    FILE *fp = fmemopen(const_cast<char *>(t.data()), t.size(), "r");
    EXPECT_EQ(getheader(fp, stopper, nullptr), -1);
    fclose(fp);
    fp = fmemopen(const_cast<char *>(t.data()), t.size(), "r");
    EXPECT_EQ(getheader(fp, nullptr, nullptr), 0);
    fclose(fp);
}

TEST(Header, TypedLines)
{
    // Eight bytes hold seven characters and the terminator, so RADIANCE is cut to RADIANC.
    char id[8];
    EXPECT_EQ(headidval(id, sizeof id, "#?RADIANCE\n"), 1);
    EXPECT_STREQ(id, "RADIANC");
    EXPECT_EQ(headidval(nullptr, 0, "#?X"), 1);
    EXPECT_EQ(headidval(id, sizeof id, "#!X"), 0);

    char fmt[MAXFMTLEN];
    EXPECT_EQ(formatval(fmt, "FORMAT=   32-bit_rle_rgbe\n"), 1);
    EXPECT_STREQ(fmt, "32-bit_rle_rgbe");
    EXPECT_EQ(formatval(fmt, "FORMAT=\n"), 0);
    EXPECT_EQ(formatval(fmt, "FORMAT"), 0);
    std::string longFmt = "FORMAT=" + std::string(100, 'z');
    EXPECT_EQ(formatval(fmt, longFmt.c_str()), 1);
    // An overlong format name is cut to 63 characters instead of running past the buffer.
    EXPECT_EQ(strlen(fmt), 63u);

    // A line that is not a BigEndian setting gives -1, which keeps it apart from a setting that
    // says 0.
    struct Case {
        const char *s;
        int want;
    } endian[] = {{"BigEndian = 1\n", 1}, {"BigEndian=0\n", 0}, {"Big\n", -1},
                  {"BigEndian=x", 0},     {"BigEndianX=1", -1}};
    for (auto &c : endian)
        EXPECT_EQ(isbigendian(c.s), c.want) << c.s;
    // This expects a little-endian host, as does the BigEndian=0 line in the Writers test.
    EXPECT_EQ(nativebigendian(), 0);
}

TEST(Header, Dates)
{
    time_t t;
    EXPECT_EQ(gmtval(&t, "GMT= 2024:3:5 10:20:30\n"), 1);
    // 1709634030 is 2024-03-05 10:20:30 UTC. Month and day may be written without a leading zero,
    // but a date without a time is rejected.
    EXPECT_EQ(t, (time_t)1709634030);
    EXPECT_EQ(gmtval(&t, "GMT= 2024:03:05\n"), 0);
    EXPECT_EQ(dateval(&t, "CAPDATE=2024:3:5 10:20:30"), 1);
    EXPECT_EQ(dateval(&t, "GMT=2024:3:5 10:20:30"), 0);

    char buf[200] = {0};
    FILE *fp = fmemopen(buf, sizeof buf, "w");
    fputdate((time_t)1709634030, fp);
    fclose(fp);
    // The GMT line is compared in full, the CAPDATE line just by its prefix.
    const char *g = strstr(buf, "GMT= 2024:03:05 10:20:30\n");
    EXPECT_NE(g, nullptr) << buf;
    EXPECT_EQ(strncmp(buf, "CAPDATE= ", 9), 0);
}

// The parameter is a plain function pointer, so lambdas passed here cannot capture anything.
std::string written(void (*fn)(FILE *))
{
    char buf[256] = {0};
    FILE *fp = fmemopen(buf, sizeof buf, "w");
    fn(fp);
    fclose(fp);
    return buf;
}

TEST(Header, Writers)
{
    EXPECT_EQ(written([](FILE *fp) { newheader("RADIANCE", fp); }), "#?RADIANCE\n");
    EXPECT_EQ(written([](FILE *fp) { fputformat("32-bit_rle_rgbe", fp); }),
              "FORMAT=32-bit_rle_rgbe\n");
    EXPECT_EQ(written(fputendian), "BigEndian=0\n");
    EXPECT_EQ(written([](FILE *fp) {
                  // printargs takes char pointers, so the words are writable arrays rather than
                  // literals. The word with a space must come out quoted.
                  char a[] = "prog", b[] = "two words", c[] = "-x";
                  char *av[] = {a, b, c};
                  printargs(3, av, fp);
              }),
              "prog \"two words\" -x\n");
    // The arguments after the order are the scanline length and then the number of scanlines. With
    // XDECR the scanlines run along Y, so 480 becomes the Y size.
    EXPECT_EQ(written([](FILE *fp) { fputresolu(PIXSTANDARD, 640, 480, fp); }),
              "-Y 480 +X 640\n");
    EXPECT_EQ(written([](FILE *fp) { fputresolu(XDECR, 480, 640, fp); }),
              "-X 640 +Y 480\n");
}

TEST(Header, Globmatch)
{
    // The pattern must cover the whole string. A ] placed first in a class is an ordinary member,
    // a class that is never closed fails to match, a backslash makes the next character literal,
    // and * also matches nothing.
    struct Case {
        const char *p, *s;
        int want;
    } cases[] = {
        {"32-bit_rle_???e", "32-bit_rle_rgbe", 1},
        {"32-bit_rle_???e", "32-bit_rle_rgb", 0},
        {"*", "", 1},
        {"a*b", "axxb", 1},
        {"a**b", "ab", 1},
        {"a*b", "axxc", 0},
        {"[]x]", "]", 1},
        {"[]x]", "x", 1},
        {"[]x]", "y", 0},
        {"[a-c]z", "bz", 1},
        {"[a-c]z", "dz", 0},
        {"[abc", "a", 0},
        {"\\*", "*", 1},
        {"\\*", "a", 0},
        {"?", "", 0},
        {"abc", "abcd", 0},
        {"*?", "q", 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(globmatch(c.p, c.s), c.want) << c.p << " / " << c.s;
}

int checkOf(const std::string &text, char *fmt, std::string *copied)
{
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    char out[512] = {0};
    FILE *fo = fmemopen(out, sizeof out, "w");
    int r = checkheader(fp, fmt, fo);
    // Closing fo flushes the copied lines into out before they are read.
    fclose(fo);
    fclose(fp);
    *copied = out;
    return r;
}

TEST(Header, CheckHeader)
{
    std::string copied;
    char fmt[MAXFMTLEN] = "32-bit_rle_???e";
    EXPECT_EQ(checkOf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n", fmt,
                      &copied),
              1);
    // On a match the pattern in fmt is replaced by the format actually found. The FORMAT line and
    // the closing blank line are not copied to the output.
    EXPECT_STREQ(fmt, "32-bit_rle_rgbe");
    EXPECT_EQ(copied, "#?RADIANCE\nEXPOSURE=2\n");
    char fixed[MAXFMTLEN] = "32-bit_rle_xyze";
    // A mismatch gives -1 and a header without a FORMAT line gives 0. The array is reused below,
    // so these calls must leave its contents intact. With two FORMAT lines the last one counts.
    EXPECT_EQ(checkOf("#?R\nFORMAT=32-bit_rle_rgbe\n\n", fixed, &copied), -1);
    EXPECT_EQ(checkOf("#?R\n\n", fixed, &copied), 0);
    EXPECT_EQ(checkOf("#?R\nFORMAT=a\nFORMAT=32-bit_rle_xyze\n\n", fixed, &copied), 1);
    EXPECT_EQ(checkOf("#?R\n", fixed, &copied), -1);
}

TEST(Header, Resolution)
{
    // rt is a set of bits: 1 for decreasing X, 2 for decreasing Y and 4 for Y as the major axis.
    // So -Y +X is 4 + 2 = 6 and -X -Y is 1 + 2 = 3. Sizes that are zero, negative or too large for
    // an int are refused.
    struct Case {
        const char *s;
        int rt, xr, yr, ok;
    } cases[] = {
        {"-Y 480 +X 640\n", 6, 640, 480, 1},
        {"+X 640 +Y 480\n", 0, 640, 480, 1},
        {"-X 10 -Y 20\n", 3, 10, 20, 1},
        {"-Y 0 +X 640\n", 0, 0, 0, 0},
        {"-Y -5 +X 640\n", 0, 0, 0, 0},
        {"-Y 99999999999 +X 640\n", 0, 0, 0, 0},
        {"+X 640\n", 0, 0, 0, 0},
        {"Y 4 X 5\n", 4, 5, 4, 1},
    };
    for (auto &c : cases) {
        RESOLU r;
        ASSERT_EQ(str2resolu(&r, c.s), c.ok) << c.s;
        if (!c.ok)
            continue;
        EXPECT_EQ(r.rt, c.rt) << c.s;
        EXPECT_EQ(r.xr, c.xr) << c.s;
        EXPECT_EQ(r.yr, c.yr) << c.s;
        char buf[RESOLU_BUFLEN];
        // A string without signs reads as increasing axes but would be written back with plus
        // signs, so it cannot match its source.
        if (c.s[0] != 'Y') {
            EXPECT_STREQ(resolu2str(buf, &r), c.s);
        }
    }
    EXPECT_EQ(str2resolu(nullptr, nullptr), 0);

    struct FCase {
        const char *s;
        int ret, sl, ns;
    } fcases[] = {{"-Y 480 +X 640\n", 6, 640, 480},
                  {"+X 640 +Y 480\n", 0, 480, 640},
                  {"-Y 0 +X 640\n", -1, 0, 0},
                  {"", -1, 0, 0}};
    for (auto &c : fcases) {
        std::string t = c.s;
        // Adding 1 takes in the string's terminator, so even the empty case gives fmemopen a
        // buffer of nonzero size.
        FILE *fp = fmemopen(const_cast<char *>(t.data()), t.size() + 1, "r");
        int sl = 0, ns = 0;
        EXPECT_EQ(fgetresolu(&sl, &ns, fp), c.ret) << c.s;
        if (c.ret >= 0) {
            EXPECT_EQ(sl, c.sl);
            EXPECT_EQ(ns, c.ns);
        }
        fclose(fp);
    }
}

} // namespace
