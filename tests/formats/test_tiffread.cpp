/*
 * Writes small TIFF files to a temporary directory, opens them through the reader and checks
 * pixels, record rectangles, page seeks, error codes and tags. For pictures made by WriteTiffKind,
 * the expected samples are recomputed from TiffSampleValue, the formula the written values are
 * compared with, so no reference images are needed. Expected builds those bytes and Read fetches
 * the reader's, and the pixel tests compare the two. Layout entries run the parameterized TiffRead
 * tests, while the TiffReadFile tests build the file they need themselves. Later parts assemble
 * directories by hand, byte by byte where BigTIFF is concerned, to reach tag layouts and false
 * sizes that ordinary writing would not give.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

#include "exif.h"
#include "formats/tiff_builder.h"
#include "formats/tiff_testfiles.h"
#include "precords.h"
#include "tiffin.h"
#include "readtiff.h"
#include "support/tempfile.h"
#include "tiffmsg.h"

namespace {

// One parameter of the TiffRead suite. The name becomes both the file name and the gtest case
// suffix, so it must be unique and hold just letters, digits or underscores.
struct Layout {
    const char* name;
    TiffKind kind;
};

// Sets the four sample properties and leaves the other fields at TiffKind's defaults, so a caller
// changes size, tiling, planar layout or compression afterwards.
TiffKind Kind(int spp, int bps, int fmt, int photometric)
{
    TiffKind s;
    s.spp = spp;
    s.bps = bps;
    s.fmt = fmt;
    s.photometric = photometric;
    return s;
}

// The variable s is carried from entry to entry, so the order of the lines matters: a field set
// for one layout stays set until Kind assigns a fresh value.
std::vector<Layout> Layouts()
{
    std::vector<Layout> v;
    v.push_back({"rgb8", Kind(3, 8, 1, 2)});
    v.push_back({"gray8", Kind(1, 8, 1, 1)});
    v.push_back({"rgb16", Kind(3, 16, 1, 2)});
    v.push_back({"gray16", Kind(1, 16, 1, 1)});
    v.push_back({"rgbfloat", Kind(3, 32, 3, 2)});
    v.push_back({"grayfloat", Kind(1, 32, 3, 1)});
    TiffKind s = Kind(3, 8, 1, 2);
    s.compression = COMPRESSION_LZW;
    v.push_back({"lzw", s});
    // Replaces just the compression, so this is the same 8-bit RGB picture as the LZW one.
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    v.push_back({"deflate", s});
    s = Kind(3, 8, 1, 2);
    s.planar = PLANARCONFIG_SEPARATE;
    v.push_back({"stripsep", s});
    s = Kind(3, 16, 1, 2);
    s.tileW = s.tileH = 16;
    v.push_back({"tiles16", s});
    // The 16 by 16 tiles set for the previous entry are still in force here; this one differs in
    // storing each sample in its own plane.
    s.planar = PLANARCONFIG_SEPARATE;
    v.push_back({"tilesep16", s});
    // Four stored samples but three delivered: Expected compares three channels, so the reader has
    // to leave the fourth plane out. The same samples stored contiguously are refused, as the
    // Refusals test shows.
    s = Kind(4, 8, 1, 2);
    s.planar = PLANARCONFIG_SEPARATE;
    v.push_back({"rgbasep", s});
    s = Kind(3, 32, 3, 2);
    // Any image height up to 100 then fits in a single strip.
    s.rps = 100;
    v.push_back({"onestrip", s});
    return v;
}

// Counts the channels delivered, not those stored. It goes by photometric rather than spp because
// the two differ for a four-sample RGB file, which still yields 3.
int Channels(const TiffKind& s)
{
    return s.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 3;
}

// The native bytes the reader should deliver for a rectangle.
std::vector<uint8_t> Expected(const TiffKind& s, const _ImgRect& r, int sub)
{
    int bytes = s.bps / 8, n = Channels(s);
    // Integer division drops a partial block at the right and bottom. Columns 6 to 36 and rows 3
    // to 21 at sub 3 give 10 by 6 pixels.
    int w = (r.xright - r.xleft) / sub, h = (r.ybottom - r.ytop) / sub;
    std::vector<uint8_t> out((size_t)w * h * n * bytes);
    // Subsampling takes the top left pixel of each block and does no averaging: at sub 3 from
    // column 6, output column 2 comes from source column 12.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                TiffPutSample(s, &out[(((size_t)y * w + x) * n + c) * bytes],
                              TiffSampleValue(s, r.xleft + x * sub, r.ytop + y * sub, c, 0));
    return out;
}

// Reads into a buffer owned by the caller, in the reader's own colour space, so the bytes can be
// compared directly with Expected. The result code goes out through code, and the buffer is
// returned even when the read fails.
std::vector<uint8_t> Read(_ImgReader* r, const _ImgRect& rect, int sub, int* code)
{
    _ImgReadBuf rb;
    rb.cs = r->cs;
    rb.rect = rect;
    rb.subsample = sub;
    // Bad rectangles are passed in on purpose. For rows 4 to 3 the difference is -1, which would
    // turn into an enormous size in the size_t arithmetic below if it were not raised to 0.
    int w = std::max(0, (rect.xright - rect.xleft) / sub);
    int h = std::max(0, (rect.ybottom - rect.ytop) / sub);
    // The 64 extra bytes are a guard zone filled with 0xcd; a reader that writes beyond the
    // rectangle changes one of them.
    std::vector<uint8_t> buf((size_t)w * h * ImgPixelSize(&r->cs) + 64, 0xcd);
    rb.buf = buf.data();
    *code = TRreadRec(r, &rb);
    // Nothing is written past the request's own size.
    for (size_t i = buf.size() - 64; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xcd);
    // Drops the guard zone so that the size matches what Expected returns and the vectors can be
    // compared whole.
    buf.resize(buf.size() - 64);
    return buf;
}

// Writes the parameter's file anew for each test. A fatal failure in SetUp keeps gtest from
// running the test body, so the bodies may rely on the file being there.
class TiffRead : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        path = dir.File(std::string(GetParam().name) + ".tif");
        ASSERT_TRUE(WriteTiffKind(path, GetParam().kind));
    }
    bvtest::TempDir dir;
    std::string path;
};

} // namespace

// Passes its own buffer for every rectangle, so the reader must deliver exactly the area asked
// for, whatever strips or tiles it crosses.
TEST_P(TiffRead, WholeAndSubsampled)
{
    const TiffKind& s = GetParam().kind;
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr) << TiffMessageBuffer;
    EXPECT_EQ(r->xres, s.w);
    EXPECT_EQ(r->yres, s.h);
    EXPECT_EQ(r->cs.format, Channels(s) == 1 ? IPFgray : IPFrgb);
    // Bytes per pixel follow the delivered channels: 16-bit RGB gives 3 * 16 / 8 = 6.
    EXPECT_EQ(ImgPixelSize(&r->cs), Channels(s) * s.bps / 8);
    EXPECT_EQ(r->cs.cstatic, 0);
    struct Case { _ImgRect rect; int sub; };
    // Rectangles are in the order left, right, top, bottom, with right and bottom exclusive. The
    // set has unaligned starts, which fall inside a strip or tile, and the single last pixel.
    const Case cases[] = {
        {{0, s.w, 0, s.h}, 1},
        {{5, 22, 3, 20}, 1},
        {{0, s.w, 0, s.h}, 2},
        {{6, 36, 3, 21}, 3},
        {{s.w - 1, s.w, s.h - 1, s.h}, 1},
    };
    for (const Case& c : cases) {
        int code = -1;
        std::vector<uint8_t> got = Read(r, c.rect, c.sub, &code);
        EXPECT_EQ(code, 0) << r->errmsg;
        EXPECT_EQ(got, Expected(s, c.rect, c.sub))
            << GetParam().name << " " << c.rect.xleft << "," << c.rect.ytop << " s" << c.sub;
    }
    TRclose(r);
}

// With a null buf the reader chooses the rectangle: it widens the request to the strip or tile
// holding it, allocates the memory and reports the area in rb.rect. The caller then owns the
// buffer.
TEST_P(TiffRead, ReaderAllocatesOneRecord)
{
    const TiffKind& s = GetParam().kind;
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    // libtiff may cut one big uncompressed strip into smaller ones.
    int rw = r->firstrec.xright, rh = r->firstrec.ybottom;
    EXPECT_EQ(rw, s.tileW ? s.tileW : s.w);
    // The strip height is known exactly just when the picture has more than one strip; for a
    // single strip the reader's own figure is taken as it is.
    if (s.rps < s.h) {
        EXPECT_EQ(rh, s.tileW ? s.tileH : s.rps);
    }
    for (int sub : {1, 2}) {
        _ImgReadBuf rb;
        rb.cs = r->cs;
        // Asks for the last pixel, so the record returned is the one cut off by the right and
        // bottom edges of the image.
        rb.rect = {s.w - 1, s.w, s.h - 1, s.h};
        rb.subsample = sub;
        rb.buf = nullptr;
        ASSERT_EQ(TRreadRec(r, &rb), 0) << r->errmsg;
        ASSERT_NE(rb.buf, nullptr);
        // Rounds down to the start of the record and ends at the image edge. With width 37 and
        // 16-pixel tiles, column 36 gives 36 / 16 * 16 = 32, so the record spans columns 32 to 37.
        _ImgRect want = {(s.w - 1) / rw * rw, s.w, (s.h - 1) / rh * rh, s.h};
        // All four sides are rounded down to multiples of sub. At sub 2 the span 32 to 37 becomes
        // 32 to 36, so the pixel asked for can itself fall outside the record returned.
        want.xleft -= want.xleft % sub;
        want.xright -= want.xright % sub;
        want.ytop -= want.ytop % sub;
        want.ybottom -= want.ybottom % sub;
        EXPECT_EQ(rb.rect.xleft, want.xleft);
        EXPECT_EQ(rb.rect.xright, want.xright);
        EXPECT_EQ(rb.rect.ytop, want.ytop);
        EXPECT_EQ(rb.rect.ybottom, want.ybottom);
        // Built from the rectangle the reader returned, which the checks above have compared with
        // the one worked out here.
        std::vector<uint8_t> exp = Expected(s, rb.rect, sub);
        EXPECT_EQ(std::memcmp(rb.buf, exp.data(), exp.size()), 0);
        // The buffer the reader allocated is released with free, so it has to come from the malloc
        // family.
        std::free(rb.buf);
    }
    TRclose(r);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffRead, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& i) { return i.param.name; });

// The description names the compression in place of the bit depth when there is one: the 16-bit
// PackBits file is called RLE grayscale, with no mention of 48 or 16 bits.
TEST(TiffReadFile, Descriptions)
{
    struct Case { TiffKind kind; const char* want; };
    TiffKind lzw = Kind(3, 8, 1, 2);
    lzw.compression = COMPRESSION_LZW;
    TiffKind pack = Kind(1, 16, 1, 1);
    pack.compression = COMPRESSION_PACKBITS;
    const Case cases[] = {
        {Kind(3, 8, 1, 2), "24-bit RGB"},
        {Kind(3, 16, 1, 2), "48-bit RGB"},
        {Kind(1, 32, 3, 1), "real grayscale"},
        {lzw, "LZW RGB"},
        {pack, "RLE grayscale"},
    };
    bvtest::TempDir dir;
    std::string path = dir.File("desc.tif");
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteTiffKind(path, c.kind));
        TIFFReader r(path.c_str());
        ASSERT_TRUE(r.IsOpen());
        EXPECT_STREQ(r.description, c.want);
    }
}

// Checks each refusal twice, on a TIFFReader built directly and through TRopen, and expects the
// same code and the same text from both.
TEST(TiffReadFile, Refusals)
{
    struct Case { TiffKind kind; int code; const char* text; };
    TiffKind rgba = Kind(4, 8, 1, 2);
    TiffKind graya = Kind(2, 8, 1, 1);
    TiffKind four = Kind(3, 4, 1, 2);
    TiffKind wide = Kind(3, 8, 1, 2);
    // Ten columns under 16-pixel tiles, so even the first tile reaches past the right edge.
    wide.w = 10;
    wide.tileW = wide.tileH = 16;
    TiffKind intfmt = Kind(3, 8, 2, 2);
    TiffKind complexfmt = Kind(1, 32, 5, 1);
    TiffKind dbl = Kind(1, 64, 3, 1);
    TiffKind white = Kind(1, 8, 1, PHOTOMETRIC_MINISWHITE);
    TiffKind rgb1 = Kind(1, 8, 1, 2);
    const Case cases[] = {
        {rgba, 1, "RGB with an alpha channel stored with contiguous samples"},
        {graya, 1, "grey with an alpha or extra sample stored with contiguous samples"},
        {rgb1, 1, "RGB with too few samples/pixel (1)"},
        {four, 1, "unsupported bits/sample (4)"},
        {wide, 1, "tiles wider than image"},
        {intfmt, 1, "signed integer samples (sample format 2)"},
        {complexfmt, 1, "complex integer samples (sample format 5)"},
        {dbl, 1, "unsupported float size (64 bits)"},
        {white, 1, "min-is-white grey (photometric interpretation 0)"},
    };
    bvtest::TempDir dir;
    std::string path = dir.File("refuse.tif");
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteTiffKind(path, c.kind)) << c.text;
        TIFFReader r(path.c_str());
        EXPECT_EQ(r.errcode, c.code) << c.text;
        EXPECT_STREQ(r.errmsg, c.text);
        // the registry gets the reader with its reason, and closes it
        _ImgReader* refused = TRopen(path.c_str());
        // A refused file still gives a reader, unlike a file that cannot be opened, where TRopen
        // returns null. Callers therefore have to look at errcode as well, and must close the
        // reader in either case.
        ASSERT_NE(refused, nullptr) << c.text;
        EXPECT_EQ(refused->errcode, c.code) << c.text;
        EXPECT_STREQ(refused->errmsg, c.text);
        TRclose(refused);
    }
}

// Two files that differ just in their software tag: the dcraw one is taken as linear, gamma 1.0,
// and the other gets 2.2.
TEST(TiffReadFile, DcrawGamma)
{
    bvtest::TempDir dir;
    std::string path = dir.File("dcraw.tif");
    for (const char* sw : {"dcraw 9.28", "Other 1.0"}) {
        TiffKind s = Kind(3, 16, 1, 2);
        s.software = sw;
        ASSERT_TRUE(WriteTiffKind(path, s));
        TIFFReader r(path.c_str());
        ASSERT_TRUE(r.IsOpen());
        EXPECT_FLOAT_EQ(r.cs.gamma, sw[0] == 'd' ? 1.0f : 2.2f);
    }
}

// One reader serves all the bad requests in turn, so each refusal must leave it able to judge the
// next. The rectangles are too wide, negative, too tall, empty, and upside down.
TEST(TiffReadFile, BadRectangles)
{
    bvtest::TempDir dir;
    std::string path = dir.File("rect.tif");
    TiffKind s = Kind(3, 8, 1, 2);
    ASSERT_TRUE(WriteTiffKind(path, s));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    const _ImgRect bad[] = {
        {0, s.w + 1, 0, s.h}, {-1, 5, 0, 5}, {0, 5, 0, s.h + 1}, {5, 5, 0, 5}, {0, 5, 4, 3},
    };
    for (const _ImgRect& rect : bad) {
        int code = 0;
        Read(r, rect, 1, &code);
        EXPECT_EQ(code, IREunknown);
        EXPECT_STREQ(r->errmsg, "bogus requested image rectangle");
    }
    _ImgReadBuf rb;
    rb.cs = r->cs;
    // A rectangle that fits the image, so the zero subsample is what the refusal has to be based
    // on.
    rb.rect = {0, 4, 0, 4};
    rb.subsample = 0;
    rb.buf = nullptr;
    EXPECT_EQ(TRreadRec(r, &rb), IREunknown);
    EXPECT_EQ(TRreadRec(r, nullptr), IREunknown);
    TRclose(r);
}

// Strips of 30 rows in a picture of 100 start at rows 0, 30, 60 and 90, and the last has 10 rows.
// Row 95 lies in strip 95 / 30 = 3, so the record must run from 90 to 100 and not to 120.
TEST(TiffReadFile, NullBufferRecords)
{
    bvtest::TempDir dir;
    std::string path = dir.File("strips.tif");
    TiffKind s = Kind(3, 8, 1, 2);
    s.h = 100;
    s.rps = 30;
    ASSERT_TRUE(WriteTiffKind(path, s));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    struct Case { int x, y; _ImgRect want; };
    const Case cases[] = {{0, 0, {0, s.w, 0, 30}}, {0, 95, {0, s.w, 90, 100}}};
    for (const Case& c : cases) {
        _ImgReadBuf rb;
        rb.cs = r->cs;
        // A request for one pixel; the reader has to replace it with the whole strip around it.
        rb.rect = {c.x, c.x + 1, c.y, c.y + 1};
        rb.subsample = 1;
        rb.buf = nullptr;
        ASSERT_EQ(TRreadRec(r, &rb), 0);
        EXPECT_EQ(rb.rect.ytop, c.want.ytop);
        EXPECT_EQ(rb.rect.ybottom, c.want.ybottom);
        EXPECT_EQ(rb.rect.xright, c.want.xright);
        std::free(rb.buf);
    }
    TRclose(r);
}

// The same picture stored both ways must read back alike. At 40 by 35 there are 3 by 3 tiles, the
// last column 8 pixels wide and the last row 3 high, so clipping at the edges is compared too.
TEST(TiffReadFile, TiledSeparateEqualsContiguous)
{
    bvtest::TempDir dir;
    std::string a = dir.File("tc.tif"), b = dir.File("ts.tif");
    TiffKind s = Kind(3, 8, 1, 2);
    s.w = 40;
    s.h = 35;
    s.tileW = s.tileH = 16;
    ASSERT_TRUE(WriteTiffKind(a, s));
    s.planar = PLANARCONFIG_SEPARATE;
    ASSERT_TRUE(WriteTiffKind(b, s));
    _ImgReader* ra = TRopen(a.c_str());
    _ImgReader* rb = TRopen(b.c_str());
    ASSERT_TRUE(ra && rb);
    int code;
    _ImgRect all = {0, 40, 0, 35};
    EXPECT_EQ(Read(ra, all, 1, &code), Read(rb, all, 1, &code));
    TRclose(ra);
    TRclose(rb);
}

// Takes s by value and returns the changed copy, so it can be wrapped around Kind inside a table.
TiffKind Tiled(TiffKind s, int w, int h, int tw, int th, int planar, int compression)
{
    s.w = w;
    s.h = h;
    s.tileW = tw;
    s.tileH = th;
    s.planar = planar;
    s.compression = compression;
    return s;
}

// Read record by record, as the viewer loads a picture, a tiled file
// delivers each pixel once with the value written there, in every tile
// column, edge tiles included.
TEST(TiffReadFile, RecordWalkDeliversEveryTile)
{
    const int C = PLANARCONFIG_CONTIG, S = PLANARCONFIG_SEPARATE, NONE = COMPRESSION_NONE;
    // The sizes vary what is left for the edge tiles: 64 by 48 divides evenly into 32 by 16 tiles,
    // while 33 by 17 leaves a corner tile with one picture pixel in it.
    const struct {
        const char* name;
        TiffKind kind;
    } cases[] = {
        {"rgb8 partial", Tiled(Kind(3, 8, 1, 2), 37, 23, 16, 16, C, NONE)},
        {"rgb8 planes", Tiled(Kind(3, 8, 1, 2), 40, 35, 16, 16, S, NONE)},
        {"gray8 exact", Tiled(Kind(1, 8, 1, 1), 64, 48, 32, 16, C, NONE)},
        {"rgb16 lzw", Tiled(Kind(3, 16, 1, 2), 50, 20, 16, 16, C, COMPRESSION_LZW)},
        {"gray16 partial", Tiled(Kind(1, 16, 1, 1), 33, 17, 16, 16, C, NONE)},
        {"rgbfloat planes", Tiled(Kind(3, 32, 3, 2), 70, 40, 32, 32, S, NONE)},
        {"grayfloat deflate", Tiled(Kind(1, 32, 3, 1), 48, 33, 16, 32, C, COMPRESSION_ADOBE_DEFLATE)},
    };
    bvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TiffKind& s = c.kind;
        const std::string path = dir.File("walk.tif");
        ASSERT_TRUE(WriteTiffKind(path, s));
        _ImgReader* r = TRopen(path.c_str());
        ASSERT_NE(r, nullptr) << TiffMessageBuffer;
        // One counter per pixel, raised for each record that covers it; a correct walk leaves
        // every counter at 1.
        std::vector<int> times((size_t)s.w * s.h, 0);
        ImgRecordWalk walk;
        PstartRecords(&walk, r);
        int got, records = 0;
        // PnextRecord gives a positive value for a record, 0 at the end and something else on
        // failure, so got is checked after the loop to tell a finished walk from a broken one.
        while ((got = PnextRecord(&walk)) > 0) {
            const _ImgRect& q = walk.rb.rect;
            // Has to be fatal and come first, because the rectangle is used below to index the
            // counters.
            ASSERT_TRUE(q.xleft >= 0 && q.xright <= s.w && q.ytop >= 0 && q.ybottom <= s.h);
            const std::vector<uint8_t> want = Expected(s, q, 1);
            EXPECT_EQ(std::memcmp(walk.rb.buf, want.data(), want.size()), 0)
                << "record at " << q.xleft << "," << q.ytop;
            for (int y = q.ytop; y < q.ybottom; ++y)
                for (int x = q.xleft; x < q.xright; ++x)
                    times[(size_t)y * s.w + x]++;
            records++;
        }
        PendRecords(&walk);
        EXPECT_EQ(got, 0) << r->errmsg;
        // Rounds up, so that partial tiles count: 37 by 23 with 16-pixel tiles has 3 columns and 2
        // rows, which makes 6 records.
        const int columns = (s.w + s.tileW - 1) / s.tileW, rows = (s.h + s.tileH - 1) / s.tileH;
        EXPECT_EQ(records, columns * rows);
        // Counts pixels delivered twice as well as those left out, since both differ from 1.
        size_t missed = 0;
        for (int t : times)
            missed += t != 1;
        EXPECT_EQ(missed, 0u);
        TRclose(r);
    }
}

// A read of one tile leaves the next record in file order, as a read of a
// strip does; a read reaching the last column moves on to the next row.
TEST(TiffReadFile, NextRecordAfterARead)
{
    bvtest::TempDir dir;
    const std::string path = dir.File("t.tif");
    const TiffKind s = Tiled(Kind(3, 8, 1, 2), 40, 35, 16, 16, PLANARCONFIG_CONTIG, COMPRESSION_NONE);
    ASSERT_TRUE(WriteTiffKind(path, s));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    // In a 40 by 35 picture with 16-pixel tiles, the successor is the tile after the last one the
    // read touched. Columns 5 to 20 and rows 3 to 20 end in the tile at 16,16, so the next is 32
    // to 40 in that row. After the final tile the next record is empty, with top and bottom both
    // 35.
    const struct {
        _ImgRect read, next;
    } cases[] = {
        {{0, 16, 0, 16}, {16, 32, 0, 16}},
        {{16, 32, 16, 32}, {32, 40, 16, 32}},
        {{32, 40, 0, 16}, {0, 16, 16, 32}},
        {{32, 40, 32, 35}, {0, 16, 35, 35}}, // the end
        {{5, 20, 3, 20}, {32, 40, 16, 32}}, // still reads tile rows under it
        {{0, 40, 0, 16}, {0, 16, 16, 32}},
    };
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(Read(r, c.read, 1, &code), Expected(s, c.read, 1));
        EXPECT_EQ(code, 0);
        // The same reader is kept for all cases, so nextrec must follow from the latest read and
        // not from those before it.
        const _ImgRect& n = r->nextrec;
        EXPECT_TRUE(n.xleft == c.next.xleft && n.xright == c.next.xright &&
                    n.ytop == c.next.ytop && n.ybottom == c.next.ybottom)
            << "after " << c.read.xleft << "," << c.read.ytop << ": " << n.xleft << "-"
            << n.xright << ", " << n.ytop << "-" << n.ybottom;
    }
    TRclose(r);
}

// A file of one directory says so at once; one of more counts them only
// when a seek finds the end.
TEST(TiffReadFile, OnePageIsKnownAtOpen)
{
    bvtest::TempDir dir;
    std::string path = dir.File("one.tif");
    ASSERT_TRUE(WriteTiffKind(path, Kind(3, 8, 1, 2)));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frametype, IFTpages);
    EXPECT_EQ(r->nframes, 1);
    EXPECT_EQ(TRseekFrame(r, 1, ISMabsolute), IREtruncated);
    EXPECT_EQ(r->nframes, 1);
    // A failed seek must not spoil the reader: going back to frame 0 works and gives the first
    // page's width again.
    EXPECT_EQ(TRseekFrame(r, 0, ISMabsolute), 0);
    EXPECT_EQ(r->xres, 37);
    TRclose(r);
}

TEST(TiffReadFile, Pages)
{
    bvtest::TempDir dir;
    std::string path = dir.File("pages.tif");
    TiffKind s = Kind(3, 8, 1, 2);
    s.pages = 2;
    ASSERT_TRUE(WriteTiffKind(path, s));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frametype, IFTpages);
    // Zero stands for a page count not known yet. It becomes 2 further down, once a seek has run
    // past the last page.
    EXPECT_EQ(r->nframes, 0);
    EXPECT_EQ(TRseekFrame(r, 1, ISMabsolute), 0);
    EXPECT_EQ(r->frame, 1);
    // The second page is one pixel wider than the first, which shows that the seek loaded the new
    // page's dimensions.
    EXPECT_EQ(r->xres, s.w + 1);
    int code;
    std::vector<uint8_t> got = Read(r, {0, 4, 0, 1}, 1, &code);
    // The last argument of TiffSampleValue is the page, so this tells the second page's pixels
    // from the first's.
    EXPECT_EQ(got[0], (uint8_t)TiffSampleValue(s, 0, 0, 0, 1));
    // One step on from frame 1 asks for a third page. The failure leaves frame at -1, so the seek
    // that recovers is an absolute one.
    EXPECT_EQ(TRseekFrame(r, 1, ISMrelative), IREtruncated);
    EXPECT_STREQ(r->errmsg, "no more layers");
    EXPECT_EQ(r->nframes, 2);
    EXPECT_EQ(r->frame, -1);
    EXPECT_EQ(TRseekFrame(r, 0, ISMabsolute), 0);
    EXPECT_EQ(r->xres, s.w);
    // A mode value outside the enum's named ones is answered with an error code too.
    EXPECT_EQ(TRseekFrame(r, 0, (ImgSeekMode)7), IREtruncated);
    TRclose(r);
}

TEST(TiffReadFile, InfoAndLuminance)
{
    bvtest::TempDir dir;
    std::string path = dir.File("info.tif");
    TiffKind s = Kind(3, 32, 3, 2);
    s.stonits = 42.5;
    ASSERT_TRUE(WriteTiffKind(path, s));
    TIFFReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    EXPECT_DOUBLE_EQ(r.GetS2Nits(), 42.5);
    _ImgInfo info;
    EXPECT_EQ(TRgetInfo(&r, &info), 0);
    EXPECT_TRUE(info.flags & IIFstonits);
    EXPECT_FLOAT_EQ(info.stonits, 42.5f);
    EXPECT_EQ(TRgetInfo(&r, nullptr), IREunknown);
    _ImgStruct thumb = {0, 0, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_EQ(TRgetThumbnail(&r, &thumb), IREunsupported);
    EXPECT_STREQ(r.errmsg, "no thumbnail");
    // Removes the name before writing the second file, so the new picture goes into a new file and
    // not over the one r may still hold open.
    unlink(path.c_str());
    ASSERT_TRUE(WriteTiffKind(path, Kind(3, 8, 1, 2)));
    TIFFReader plain(path.c_str());
    // Without a luminance tag the reader falls back on 100.
    EXPECT_DOUBLE_EQ(plain.GetS2Nits(), 100);
}

namespace {

// BufferTiffError takes a va_list, as libtiff's handlers do, so a variadic wrapper is needed to
// call it with plain arguments. CallWarning does the same for warnings.
void CallError(const char* module, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    BufferTiffError(module, fmt, ap);
    va_end(ap);
}

void CallWarning(const char* module, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    BufferTiffWarning(module, fmt, ap);
    va_end(ap);
}

} // namespace

// Each call replaces the text of the one before. The module comes first when there is one, and a
// warning has its word after the module; with a null module the prefix is left out.
TEST(TiffReadFile, MessageBuffer)
{
    CallError("mod", "bad %d", 7);
    EXPECT_STREQ(TiffMessageBuffer, "mod: bad 7");
    CallWarning(nullptr, "odd %s", "tag");
    EXPECT_STREQ(TiffMessageBuffer, "Warning, odd tag");
    CallWarning("m", "x");
    EXPECT_STREQ(TiffMessageBuffer, "m: Warning, x");
    // The prefix and 600 letters would make 603 characters; the text is cut to 255, leaving room
    // for the terminator in 256 bytes.
    std::string big(600, 'q');
    CallError("m", "%s", big.c_str());
    EXPECT_EQ(std::strlen(TiffMessageBuffer), 255u);
}

// A null name, a missing file and an overlong name all give a null reader, and TRclose accepts
// null, so a caller may close without testing first.
TEST(TiffReadFile, MissingAndBrokenFiles)
{
    EXPECT_EQ(TRopen(nullptr), nullptr);
    EXPECT_EQ(TRopen("/nonexistent/file.tif"), nullptr);
    std::string long_path(2000, 'a');
    EXPECT_EQ(TRopen(long_path.c_str()), nullptr);
    TRclose(nullptr);
    // A strip cut short: the read fails with libtiff's reason.
    bvtest::TempDir dir;
    std::string path = dir.File("cut.tif");
    TiffKind s = Kind(3, 8, 1, 2);
    s.compression = COMPRESSION_LZW;
    s.h = 60;
    ASSERT_TRUE(WriteTiffKind(path, s));
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    // Takes the last 2000 bytes off, which needs a file at least that long; with a shorter one
    // truncate is given a negative size and the test stops here.
    ASSERT_EQ(truncate(path.c_str(), size - 2000), 0);
    _ImgReader* r = TRopen(path.c_str());
    // The cut may cost the file its directory, in which case it does not open at all. Either
    // outcome is accepted, but a reader that does open must report the failed read.
    if (r != nullptr) {
        int code;
        Read(r, {0, s.w, 0, s.h}, 1, &code);
        EXPECT_NE(code, 0);
        TRclose(r);
    }
}

// Another program cuts the file short while it is open: the read fails
// with a message instead of faulting on a mapping of the lost pages.
TEST(TiffReadFile, FileCutWhileOpen)
{
    bvtest::TempDir dir;
    std::string path = dir.File("cutopen.tif");
    TiffKind s = Kind(3, 8, 1, 2);
    s.w = 300;
    s.h = 400;
    s.rps = 8;
    ASSERT_TRUE(WriteTiffKind(path, s));
    _ImgReader* r = TRopen(path.c_str());
    ASSERT_NE(r, nullptr) << TiffMessageBuffer;
    // Cut after opening, so the reader already knows the picture's size and layout. One strip
    // unpacks to 300 * 8 * 3 = 7200 bytes, and the whole file now has 4096.
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    int code = 0;
    Read(r, {0, s.w, 0, s.h}, 1, &code);
    EXPECT_NE(code, 0);
    EXPECT_NE(r->errmsg[0], 0);
    TRclose(r);
}

namespace {

// A hand-made uncompressed 8-bit file whose tags the case chooses.
std::string HostileFile(const bvtest::TempDir& dir, const char* name, uint32_t w, uint32_t h,
                        int spp, int photometric, uint32_t rps, uint32_t tile,
                        int compression = 1)
{
    TiffBuilder tb;
    int d = tb.AddIfd();
    // The data stays at 4096 bytes whatever size the tags announce, and that mismatch is what the
    // cases play on.
    std::vector<uint8_t> data(4096, 0x55);
    tb.Longs(d, 256, {w});
    tb.Longs(d, 257, {h});
    // BitsPerSample holds one value per sample, so the list grows with spp.
    std::vector<uint32_t> bits(spp, 8);
    tb.Shorts(d, 258, bits);
    tb.Shorts(d, 259, {(uint32_t)compression});
    tb.Shorts(d, 262, {(uint32_t)photometric});
    // The strip tags are split around tag 277 so that the tags are added in ascending order, the
    // order TIFF asks for in a directory.
    if (tile == 0)
        tb.BlobOffset(d, 273, data);
    tb.Shorts(d, 277, {(uint32_t)spp});
    if (tile == 0) {
        tb.Longs(d, 278, {rps});
        tb.Longs(d, 279, {(uint32_t)data.size()});
    } else {
        // Tags 322 and 323 are tile width and length; one argument serves both, so tiles are
        // square. A tile of 0 selects strips instead.
        tb.Longs(d, 322, {tile});
        tb.Longs(d, 323, {tile});
        tb.BlobOffset(d, 324, data);
        tb.Longs(d, 325, {(uint32_t)data.size()});
    }
    std::vector<uint8_t> bytes = tb.Build();
    std::string path = dir.File(std::string(name) + ".tif");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

} // namespace

TEST(TiffReadFile, HostileFiles)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        int spp, photometric;
        uint32_t rps, tile;
        int compression;
        int openCode; // -1: opens; reads then fail or succeed without harm
    };
    // The announced sizes are far apart from the data: bigtiles claims 65536 * 65536 * 3 bytes per
    // tile, about 12.9 thousand million, which no 32-bit size can hold. Where openCode is not -1,
    // the refusal has to come at open, before a buffer of the claimed size is wanted.
    const Case cases[] = {
        {"rps0", 16, 16, 3, 2, 0, 0, 1, -1},
        {"rpshuge", 16, 16, 3, 2, 0xffffffffu, 0, 1, -1},
        {"bigtiles", 70000, 70000, 3, 2, 0, 65536, 1, IREmemory},
        {"bigstrip", 100000, 100000, 3, 2, 100000, 0, 1, -1},
        // a 192 MB strip and a 48 MB tile in a file of a few kilobytes
        {"stripbeyondfile", 8000, 8000, 3, 2, 8000, 0, 1, IREtruncated},
        {"tilebeyondfile", 8192, 8192, 3, 2, 0, 4096, 1, IREtruncated},
        {"tiletaller", 64, 8, 1, 1, 0, 16, 1, IREunsupported},
        {"graythree", 16, 16, 3, 1, 4, 0, 1, IREunsupported},
        {"luvplain", 16, 16, 3, 32845, 4, 0, 1, IREunsupported},
        {"lumplain", 16, 16, 1, 32844, 4, 0, 1, IREunsupported},
        {"ycbcrplain", 16, 16, 3, 6, 4, 0, 1, IREunsupported},
    };
    bvtest::TempDir dir;
    for (const Case& c : cases) {
        std::string path = HostileFile(dir, c.name, c.w, c.h, c.spp, c.photometric, c.rps, c.tile,
                                       c.compression);
        TIFFReader r(path.c_str());
        if (c.openCode >= 0) {
            EXPECT_EQ(r.errcode, c.openCode) << c.name << ": " << r.errmsg;
        } else if (r.IsOpen() && r.errcode == 0) {
            // At most 64 by 64 pixels are asked for, because a buffer for the full 100000 by
            // 100000 picture would take 30 thousand million bytes.
            int w = std::min(r.xres, 64), h = std::min(r.yres, 64);
            for (int s : {1, 2}) {
                // The result codes are left unchecked, as either outcome will do; the guard bytes
                // inside Read do the checking. The windows are the top left and bottom right
                // corners, at full size and subsampled.
                int code;
                Read(&r, {0, w, 0, h}, s, &code);
                Read(&r, {r.xres - w, r.xres, r.yres - h, r.yres}, s, &code);
            }
        }
    }
}

namespace {

// A small grey picture with camera tags and an EXIF directory, written by
// libtiff as classic TIFF ("w") or BigTIFF ("w8").
std::string TaggedTiff(const bvtest::TempDir& dir, const std::string& name, const char* mode)
{
    const std::string path = dir.File(name);
    TIFF* t = TIFFOpen(path.c_str(), mode);
    // Uses EXPECT and a plain return, since gtest's fatal ASSERT macros work just in functions
    // returning void.
    EXPECT_NE(t, nullptr) << path;
    if (!t)
        return path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(t, TIFFTAG_MAKE, "Quayside Optics");
    TIFFSetField(t, TIFFTAG_MODEL, "QX-7");
    TIFFSetField(t, TIFFTAG_DATETIME, "2024:06:01 10:20:30");
    // Reserves the tag with 0, because the EXIF directory's offset is unknown until that directory
    // is written. The cast is needed: TIFFSetField is variadic and fetches this value as 64 bits,
    // while a bare 0 would be passed as an int.
    TIFFSetField(t, TIFFTAG_EXIFIFD, (uint64_t)0);
    unsigned char row[8] = {0, 32, 64, 96, 128, 160, 192, 224};
    for (uint32_t y = 0; y < 4; y++)
        EXPECT_EQ(TIFFWriteScanline(t, row, y, 0), 1);
    // The picture's directory must be written before TIFFCreateEXIFDirectory, which makes a fresh
    // directory current in place of this one.
    EXPECT_TRUE(TIFFWriteDirectory(t));
    // the EXIF directory after the first, whose offset is then set
    uint64_t exif = 0;
    EXPECT_EQ(TIFFCreateEXIFDirectory(t), 0);
    TIFFSetField(t, EXIFTAG_EXPOSURETIME, 0.004);
    TIFFSetField(t, EXIFTAG_FNUMBER, 5.6);
    TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, "2024:06:01 10:20:30");
    EXPECT_TRUE(TIFFWriteCustomDirectory(t, &exif));
    // Loads the first directory again, so that the offset is set there and not in the EXIF
    // directory.
    EXPECT_TRUE(TIFFSetDirectory(t, 0));
    TIFFSetField(t, TIFFTAG_EXIFIFD, exif);
    EXPECT_TRUE(TIFFRewriteDirectory(t));
    TIFFClose(t);
    return path;
}

} // namespace

// The tags of a BigTIFF are read as those of the same picture in a
// classic TIFF.
TEST(TiffReadFile, BigTiffTags)
{
    bvtest::TempDir dir;
    _ImgInfo want[2];
    const char* modes[] = {"w", "w8"};
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(modes[k]);
        // The mode is part of the name, giving taggedw.tif and taggedw8.tif; the end of the test
        // opens the second one again.
        const std::string path = TaggedTiff(dir, std::string("tagged") + modes[k] + ".tif", modes[k]);
        TIFFReader r(path.c_str());
        ASSERT_TRUE(r.IsOpen()) << r.errmsg;
        _ImgInfo& info = want[k];
        ASSERT_EQ(TRgetInfo(&r, &info), 0) << r.errmsg;
        EXPECT_STREQ(info.make, "Quayside Optics");
        EXPECT_STREQ(info.model, "QX-7");
        EXPECT_TRUE(info.flags & IIFcapdate);
        EXPECT_STREQ(info.capdate, "2024:06:01 10:20:30");
        EXPECT_TRUE(info.flags & IIFexptime);
        EXPECT_FLOAT_EQ(info.exptime, 0.004f);
        EXPECT_TRUE(info.flags & IIFaperture);
        EXPECT_FLOAT_EQ(info.aperture, 5.6f);
    }
    EXPECT_EQ(want[0].flags, want[1].flags);
    // tags that cannot be read are said to be
    const std::string path = dir.File("taggedw8.tif");
    TIFFReader r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    // On POSIX an open file stays readable after unlink, so the expected failure shows that
    // TRgetInfo opens the file again by name to get at the tags.
    ASSERT_EQ(unlink(path.c_str()), 0);
    _ImgInfo info;
    EXPECT_EQ(TRgetInfo(&r, &info), IREread);
    EXPECT_STREQ(r.errmsg, "cannot read the file's tags");
}

namespace {

// A little-endian BigTIFF whose first directory gives the EXIF and then
// the GPS directory, both as IFD8 values (eight bytes in the entry), as
// libtiff writes them: an f-number, and a position in the south-east.
std::string GpsBigTiff()
{
    std::string b;
    // Appends the low n bytes of v, least significant first.
    auto le = [&b](uint64_t v, int n) {
        for (int i = 0; i < n; i++)
            b += (char)(v >> (8 * i));
    };
    // A BigTIFF entry takes 2 + 2 + 8 + 8 = 20 bytes, the figure used in the offsets below. A
    // value of up to eight bytes sits in the last field; a longer one has its offset there.
    auto entry = [&](uint16_t tag, uint16_t type, uint64_t count, uint64_t value) {
        le(tag, 2);
        le(type, 2);
        le(count, 8);
        le(value, 8);
    };
    const char make[] = "Quayside Optics";
    // Offsets are worked out ahead of writing. A directory takes 8 bytes for its count, 20 per
    // entry and 8 for the next offset, so Make falls at 16 + 8 + 60 + 8 = 92, EXIF at 108, GPS at
    // 144, latitude at 240 and longitude at 264. The appends below must keep this order and these
    // sizes.
    const uint64_t ifd0 = 16, makeAt = ifd0 + 8 + 3 * 20 + 8;
    const uint64_t exif = makeAt + sizeof make, gps = exif + 8 + 20 + 8;
    const uint64_t lat = gps + 8 + 4 * 20 + 8, lon = lat + 24;
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    b = std::string("II\x2b\0\x08\0\0\0", 8);
    le(ifd0, 8);
    le(3, 8);
    entry(271, TDTascii, sizeof make, makeAt);
    entry(34665, TDTifd8, 1, exif);
    entry(34853, TDTifd8, 1, gps);
    le(0, 8);
    b.append(make, sizeof make);
    le(1, 8);
    // A rational fits in the entry itself: numerator 56 in the low four bytes and denominator 10
    // in the high four, which is 5.6.
    entry(33437, TDTrational, 1, 56 | (uint64_t)10 << 32);
    le(0, 8);
    le(4, 8);
    entry(1, TDTascii, 2, 'S');
    entry(2, TDTrational, 3, lat);
    entry(3, TDTascii, 2, 'E');
    entry(4, TDTrational, 3, lon);
    le(0, 8);
    // Degrees, minutes and seconds, each over 1. 33 + 51/60 + 54/3600 is 33.865, and 151 + 12/60 +
    // 36/3600 is 151.21.
    for (uint32_t v : {33u, 1u, 51u, 1u, 54u, 1u, 151u, 1u, 12u, 1u, 36u, 1u})
        le(v, 4);
    return b;
}

} // namespace

// The entry after an eight-byte offset is read where it stands: the GPS
// position is read as the f-number is.
TEST(TiffReadFile, BigTiffGpsAfterExifOffset)
{
    bvtest::TempDir dir;
    const std::string path = dir.File("gps8.tif");
    ASSERT_TRUE(bvtest::WriteFile(path, GpsBigTiff()));
    // The layout the test is about: IFD0's last two entries are the EXIF
    // and GPS offsets, each an IFD8 (type 18).
    TIFFin in;
    ASSERT_TRUE(in.OpenFile(path.c_str()));
    ASSERT_TRUE(in.big);
    ASSERT_TRUE(in.littleEndian);
    ASSERT_TRUE(in.SetIFD(0));
    std::vector<int> tags;
    for (int tag = in.FirstTag(); tag != -1; tag = in.NextTag())
        tags.push_back(tag);
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags[tags.size() - 2], 34665);
    EXPECT_EQ(tags.back(), 34853);
    const std::string raw = bvtest::ReadFile(path);
    for (int k = 0; k < 2; k++) {
        // Entries are 20 bytes apart and the type follows the two-byte tag. With three tags, k = 0
        // looks at the second entry and k = 1 at the third.
        const long entry = in.ifdEntries + 20 * (long)(tags.size() - 2 + k);
        EXPECT_EQ((uint8_t)raw[entry + 2], 18);
        EXPECT_EQ((uint8_t)raw[entry + 3], 0);
    }

    _ImgInfo info = defImgInfo;
    EXPECT_EQ(GetExifInfo(&info, &in), 1);
    EXPECT_STREQ(info.make, "Quayside Optics");
    EXPECT_TRUE(info.flags & IIFaperture);
    EXPECT_FLOAT_EQ(info.aperture, 5.6f);
    ASSERT_TRUE(info.flags & IIFlatlong);
    // South makes the latitude negative and east leaves the longitude positive. The tolerance is
    // below one arc second, about 0.00028 degrees, so losing the seconds would show.
    EXPECT_NEAR(info.latitude, -33.865, 1e-4);
    EXPECT_NEAR(info.longitude, 151.21, 1e-4);
}

// Hostile BigTIFF directories: counts and offsets past the file, counts
// beyond 32 bits; nothing is read from outside the file.
TEST(TiffReadFile, HostileBigTiffDirectories)
{
    auto le = [](std::vector<uint8_t>* b, uint64_t v, int n) {
        for (int i = 0; i < n; i++)
            b->push_back((uint8_t)(v >> (8 * i)));
    };
    // header, then one directory at 16 with one entry (Make, ASCII)
    auto file = [&](uint64_t ifd, uint64_t entries, uint64_t count, uint64_t at) {
        std::vector<uint8_t> b = {'I', 'I', 0x2b, 0, 8, 0, 0, 0};
        le(&b, ifd, 8);
        le(&b, entries, 8);
        le(&b, 271, 2);
        le(&b, TDTascii, 2);
        le(&b, count, 8);
        le(&b, at, 8);
        le(&b, 0, 8);
        const char text[] = "Quayside Optics";
        b.insert(b.end(), text, text + sizeof text);
        return b;
    };
    // Header, entry count, one entry and next offset come to 52 bytes, and the text starts right
    // after them.
    const uint64_t textAt = 16 + 8 + 20 + 8;
    // The values beyond 32 bits are chosen to have zero low halves: 1 << 40 or 1 << 33 cut to 32
    // bits would be 0 and could pass a range check. For 1 << 60 entries, the size at 20 bytes each
    // overflows even 64 bits, yet the one real entry must still be found.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ifd;
        const char* make;
    } cases[] = {
        {"sound", file(16, 1, 16, textAt), true, "Quayside Optics"},
        {"directory past the end", file(1u << 20, 1, 16, textAt), false, ""},
        {"directory beyond 32 bits", file(1ull << 40, 1, 16, textAt), false, ""},
        {"entry count past the end", file(16, 1ull << 60, 16, textAt), true, "Quayside Optics"},
        {"value past the end", file(16, 1, 16, 1u << 20), true, ""},
        {"value beyond 32 bits", file(16, 1, 16, 1ull << 40), true, ""},
        {"count beyond 32 bits", file(16, 1, 1ull << 33, textAt), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIFFin t;
        ASSERT_TRUE(t.UseBuffer((const char*)c.bytes.data(), (int)c.bytes.size()));
        ASSERT_EQ(t.SetIFD(0), c.ifd);
        if (!c.ifd)
            continue;
        // Starts empty, so a value that is refused must leave it empty.
        char make[64] = "";
        t.GetTagValue(271, make, TDTascii, sizeof make);
        EXPECT_STREQ(make, c.make);
        // The next offset in the file is 0, so there is no second directory; a huge entry count
        // must not lead to finding one either.
        EXPECT_FALSE(t.SetIFD(1));
    }
}
