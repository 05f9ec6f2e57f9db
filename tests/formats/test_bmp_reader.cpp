/*
 * Checks how BMP files are opened, read and refused, mostly on small files described by a
 * BmpParts, turned into bytes by makeBmp and written to the fixture's temporary directory. A test
 * opens the path with BMopen, reads rectangles with BMreadRec and ends with BMclose. BMopen gives
 * null when there is no file to read, but a reader carrying errcode and errmsg when it refuses a
 * file, so a non-null result alone does not mean success. A request either brings its own buffer
 * or leaves it null for the reader to allocate and the test to free. Two tests take their expected
 * pixels from ImageMagick's convert instead.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "picture/bmp_test_util.h"
#include "precords.h"
#include "readbmp.h"

using namespace bmptest;

namespace {

class BmpReader : public ::testing::Test {
protected:
    // Returns the full path, ready for BMopen. A name used again within a test overwrites the
    // earlier file, which is how the loops below reuse one name; the previous reader is closed
    // first.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string p = dir + "/" + name;
        writeFile(p, bytes);
        return p;
    }
    // tmp must stay declared before dir: members are initialised in declaration order, and dir
    // takes its value from tmp.
    bvtest::TempDir tmp;
    std::string dir = tmp.path();
};

// 24-bit bottom-up w x h image whose stored row k has blue = k, red = x.
std::vector<uint8_t> storedRows24(int w, int h, bool topDown = false)
{
    BmpParts s;
    s.bits = 24;
    s.width = w;
    s.height = topDown ? -h : h;
    // BMP rows are padded to a multiple of four bytes: for w = 5 the 15 bytes of pixels become (15
    // + 3) & ~3 = 16, so one zero byte follows each row.
    const int pad = (3 * w + 3) & ~3;
    for (int k = 0; k < h; k++) {
        // Stored order is blue, green, red. The constant green of 7 tells a channel mix-up from a
        // row or column mix-up. Row and column go through uint8_t, so they are distinct only up to
        // 256.
        for (int x = 0; x < w; x++)
            s.pixels.insert(s.pixels.end(), {(uint8_t)k, 7, (uint8_t)x});
        for (int p = 3 * w; p < pad; p++)
            s.pixels.push_back(0);
    }
    return makeBmp(s);
}

// The rectangle is half-open: x0 and y0 are inside, x1 and y1 outside. With buf left null the
// reader allocates the memory and the caller must free it; tests that want the pixels in their own
// vector set buf afterwards.
_ImgReadBuf request(const _ImgColorSpace& cs, int x0, int x1, int y0, int y1, int s = 1)
{
    _ImgReadBuf rb;
    rb.cs = cs;
    rb.rect = {x0, x1, y0, y1};
    rb.subsample = s;
    rb.buf = nullptr;
    return rb;
}

} // namespace

TEST_F(BmpReader, BottomUpRowsComeTopFirst)
{
    const int w = 5, h = 4;
    _ImgReader* ir = BMopen(file("a.bmp", storedRows24(w, h)).c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->ri, &IRInterfaceBMP);
    EXPECT_STREQ(ir->description, "24-bit RGB");
    EXPECT_EQ(ir->xres, w);
    EXPECT_EQ(ir->yres, h);
    EXPECT_EQ(ir->cs.cstatic, 0);
    EXPECT_TRUE(PmatchColorSpace(&ir->cs, &ICS_sRGB, PICMall));
    // Records follow the file, and a bottom-up file starts with the bottom image row, so the first
    // record is row h - 1 = 3, ending at 4.
    EXPECT_EQ(ir->firstrec.ytop, h - 1);
    EXPECT_EQ(ir->firstrec.ybottom, h);
    EXPECT_FLOAT_EQ(ir->pixaspect, 1.f);
    std::vector<uchar> out(3 * w * h);
    _ImgReadBuf rb = request(ICS_sRGB, 0, w, 0, h);
    rb.buf = out.data();
    ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uchar* p = &out[3 * (y * w + x)];
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], 7);
            EXPECT_EQ(p[2], h - 1 - y); // image row 0 is the last stored row
        }
    BMclose(ir);
}

TEST_F(BmpReader, TopDownFile)
{
    const int w = 3, h = 3;
    _ImgReader* ir = BMopen(file("t.bmp", storedRows24(w, h, true)).c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->firstrec.ytop, 0);
    // Starting at row 1 rather than 0 shows that the reader seeks to the row asked for. Stored
    // rows equal image rows here, so the blue samples of the two rows delivered are 1 and 2.
    _ImgReadBuf rb = request(ICS_sRGB, 0, w, 1, 3);
    std::vector<uchar> out(3 * w * 2);
    rb.buf = out.data();
    ASSERT_EQ(BMreadRec(ir, &rb), 0);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3 * w + 2], 2);
    BMclose(ir);
}

TEST_F(BmpReader, GreyPaletteDeliversGreyEvenWhenAskedForRGB)
{
    BmpParts s;
    s.width = 4;
    s.height = 1;
    s.table = greyPalette(256);
    s.pixels = {0, 100, 200, 255};
    _ImgReader* ir = BMopen(file("g.bmp", makeBmp(s)).c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_STREQ(ir->description, "8-bit grayscale");
    EXPECT_TRUE(PmatchColorSpace(&ir->cs, &ICS_Y8, PICMall));
    // The 0xee fill shows whether the reader touched this buffer. It is sized for 4 RGB pixels, as
    // the request asks, while the reader delivers one grey byte a pixel.
    std::vector<uchar> mine(12, 0xee);
    _ImgReadBuf rb = request(ICS_sRGB, 0, 4, 0, 1);
    rb.buf = mine.data();
    ASSERT_EQ(BMreadRec(ir, &rb), 0);
    // The reader answers in its own format by changing the request: cs becomes grey and buf points
    // to memory it allocated. A caller must therefore look at rb again after the call, and free
    // rb.buf rather than its own buffer.
    EXPECT_EQ(rb.cs.format, IPFgray);
    ASSERT_NE(rb.buf, mine.data());
    EXPECT_EQ(mine[0], 0xee);
    EXPECT_EQ(rb.buf[1], 100);
    EXPECT_EQ(rb.buf[3], 255);
    free(rb.buf);
    BMclose(ir);
}

TEST_F(BmpReader, Descriptions)
{
    struct Case {
        int bits;
        std::vector<uint8_t> table;
        const char* text;
    };
    // Depth and palette together choose the text. Palette entries are blue, green, red and a spare
    // byte, so {1, 2, 3, 0} is one coloured entry, and {9, 9, 9, 0, 1, 2, 3, 0} is a grey followed
    // by a colour, which is enough to make the picture a colour one.
    const std::vector<Case> cases = {
        {1, greyPalette(2), "bilevel bitmap"},
        {4, greyPalette(16), "4-bit grayscale"},
        {4, {1, 2, 3, 0}, "4-bit color"},
        {8, {9, 9, 9, 0, 1, 2, 3, 0}, "8-bit color"},
        {16, {}, "16-bit RGB"},
        {32, {}, "32-bit RGB"},
    };
    for (const auto& c : cases) {
        BmpParts s;
        s.bits = (uint16_t)c.bits;
        s.width = 2;
        s.height = 1;
        // Four bytes make one palette entry; the 16- and 32-bit cases have no table and so state 0
        // colours.
        s.colorsUsed = (uint32_t)c.table.size() / 4;
        s.table = c.table;
        // Eight bytes hold the single row at the deepest case, 2 pixels of 4 bytes; at lower
        // depths the padded row is 4 bytes and the rest is left over.
        s.pixels.assign(8, 0);
        _ImgReader* ir = BMopen(file("d.bmp", makeBmp(s)).c_str());
        ASSERT_NE(ir, nullptr) << c.text;
        EXPECT_STREQ(ir->description, c.text);
        BMclose(ir);
    }
    BmpParts two;
    two.bits = 2;
    two.pixels.assign(8, 0);
    // a BMP of an unsupported depth opens with its reason for the registry
    _ImgReader* refused = BMopen(file("two.bmp", makeBmp(two)).c_str());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->errcode, IREunsupported);
    EXPECT_STREQ(refused->errmsg,
                 "BMP of a depth other than 1, 4, 8, 16, 24 or 32 bits (such as 2-bit)");
    BMclose(refused);
    // With no file to open there is no reader to carry a reason, so the result is null, unlike the
    // refused 2-bit file above.
    EXPECT_EQ(BMopen(nullptr), nullptr);
    EXPECT_EQ(BMopen(""), nullptr);
    EXPECT_EQ(BMopen((dir + "/missing.bmp").c_str()), nullptr);
    EXPECT_EQ(BMopen(std::string(1100, 'a').c_str()), nullptr);
}

TEST_F(BmpReader, SubsampledBottomUpReadsBottomLeftOfEachCell)
{
    const int w = 4, h = 5;
    _ImgReader* ir = BMopen(file("s.bmp", storedRows24(w, h)).c_str());
    ASSERT_NE(ir, nullptr);
    // Four by four pixels at a step of 2 give 2 x 2 output pixels, hence the 12-byte buffer. The
    // fifth image row lies outside the request.
    _ImgReadBuf rb = request(ICS_sRGB, 0, w, 0, 4, 2);
    std::vector<uchar> out(3 * 2 * 2);
    rb.buf = out.data();
    ASSERT_EQ(BMreadRec(ir, &rb), 0);
    // image rows 1 and 3 are stored rows 3 and 1
    EXPECT_EQ(out[2], 3);
    // The second output row starts at byte 6 (2 pixels of 3 bytes). It shows image row 3, the
    // lower row of its cell, which is stored row 5 - 1 - 3 = 1.
    EXPECT_EQ(out[6 + 2], 1);
    EXPECT_EQ(out[3], 2); // column 2
    BMclose(ir);
}

TEST_F(BmpReader, AllocatedRequestIsOneFullRow)
{
    const int w = 6, h = 5;
    _ImgReader* ir = BMopen(file("r.bmp", storedRows24(w, h)).c_str());
    ASSERT_NE(ir, nullptr);
    // This asks for columns 2 to 3 of rows 3 and 4 with no buffer. The reader rewrites the
    // rectangle to the full width and the first row only, so a caller must use the returned
    // rectangle, not the one it asked for.
    _ImgReadBuf rb = request(ICS_sRGB, 2, 4, 3, 5, 1);
    ASSERT_EQ(BMreadRec(ir, &rb), 0);
    EXPECT_EQ(rb.rect.xleft, 0);
    EXPECT_EQ(rb.rect.xright, w);
    EXPECT_EQ(rb.rect.ytop, 3);
    EXPECT_EQ(rb.rect.ybottom, 4);
    // Index 15 is the red sample of column 5, the last one, which proves the row is complete. The
    // blue sample below is the stored row, 5 - 1 - 3 = 1.
    EXPECT_EQ(rb.buf[3 * 5], 5);
    EXPECT_EQ(rb.buf[2], 1);
    free(rb.buf);
    // odd height with subsampling 2: the last partial cell stays inside
    rb = request(ICS_sRGB, 0, w, 4, 5, 2);
    ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
    // The lower row of the cell starting at row 4 would be row 5, past the image, so row 4 itself
    // is read: stored row 0.
    EXPECT_EQ(rb.buf[2], 0);
    free(rb.buf);
    BMclose(ir);
}

TEST_F(BmpReader, BadRectanglesAndTruncation)
{
    const int w = 4, h = 6;
    std::vector<uint8_t> bytes = storedRows24(w, h);
    _ImgReader* ir = BMopen(file("ok.bmp", bytes).c_str());
    ASSERT_NE(ir, nullptr);
    // In order: one column too far right, a negative left edge, one row too many, and an empty
    // rectangle whose left and right edges meet.
    const _ImgRect bad[] = {{0, w + 1, 0, 1}, {-1, 2, 0, 1}, {0, 2, 0, h + 1}, {2, 2, 0, 1}};
    for (const auto& r : bad) {
        _ImgReadBuf rb = request(ICS_sRGB, r.xleft, r.xright, r.ytop, r.ybottom);
        EXPECT_EQ(BMreadRec(ir, &rb), IREunknown);
        EXPECT_STREQ(ir->errmsg, "illegal read rectangle");
    }
    // A null request is an error, not a crash, and closing a null reader below does nothing
    // harmful.
    EXPECT_EQ(BMreadRec(ir, nullptr), IREunknown);
    BMclose(ir);
    BMclose(nullptr);

    bytes.resize(bytes.size() - 2 * 16); // lose the two top stored rows
    ir = BMopen(file("cut.bmp", bytes).c_str());
    ASSERT_NE(ir, nullptr);
    _ImgReadBuf rb = request(ICS_sRGB, 0, w, 0, h);
    std::vector<uchar> out(3 * w * h);
    rb.buf = out.data();
    // Opening succeeded although pixel data is missing; the shortage comes out only when a read
    // reaches the rows that are gone.
    EXPECT_EQ(BMreadRec(ir, &rb), IREtruncated);
    EXPECT_STREQ(ir->errmsg, "Truncated BMP image");
    BMclose(ir);
}

TEST_F(BmpReader, OpensThroughRegistry)
{
    // The reader's interface must be registered before PopenImageF can choose it. The upper-case
    // suffix must not prevent that, and closing goes through the interface, as a caller without
    // knowledge of BMP would do it.
    PaddIReaderI(&IRInterfaceBMP);
    std::string p = file("reg.BMP", storedRows24(2, 2));
    _ImgReader* ir = PopenImageF(p.c_str(), 1, nullptr);
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->ri, &IRInterfaceBMP);
    ir->ri->close(ir);
}

// ImageMagick's files at each depth read through the reader as ImageMagick
// decodes them.
TEST_F(BmpReader, ImageMagickFilesReadEqual)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    const std::string src = dir + "/src.ppm";
    ASSERT_EQ(bvtest::RunTool({"convert", "-size", "29x17", "gradient:yellow-navy", "-fill",
                               "red", "-draw", "rectangle 3,3 9,12", src}),
              0);
    // The last string of each variant is the output format prefix, the others are options. A width
    // of 29 makes rows need padding at every depth below 32 bits: 87 bytes become 88 at 24 bits,
    // 29 become 32 at 8 bits.
    const std::vector<std::vector<std::string>> variants = {
        {"-monochrome", "-compress", "None", "BMP3:"},
        {"-colors", "9", "-type", "Palette", "-compress", "None", "BMP3:"},
        {"-colors", "100", "-type", "Palette", "-compress", "RLE", "BMP3:"},
        {"-colorspace", "Gray", "-type", "Palette", "-compress", "None", "BMP3:"},
        {"BMP3:"},
        {"-alpha", "set", "BMP:"},
    };
    int n = 0;
    for (auto v : variants) {
        std::string bmp = dir + "/im" + std::to_string(n++) + ".bmp";
        std::vector<std::string> args = {"convert", src};
        // All but the last string are copied as they are; the last is joined to the path, since
        // convert takes the format as a prefix of the file name, as in BMP3:name.
        args.insert(args.end(), v.begin(), v.end() - 1);
        args.push_back(v.back() + bmp);
        ASSERT_EQ(bvtest::RunTool(args), 0);
        ASSERT_EQ(bvtest::RunTool({"convert", bmp, "-alpha", "off", "-depth", "8",
                                   "ppm:" + bmp + ".ppm"}),
                  0);
        int w, h;
        std::vector<uint8_t> ref;
        ASSERT_TRUE(readPPM(bmp + ".ppm", w, h, ref));
        _ImgReader* ir = BMopen(bmp.c_str());
        ASSERT_NE(ir, nullptr) << bmp;
        const bool grey = ir->cs.format == IPFgray;
        std::vector<uchar> out((grey ? 1 : 3) * w * h);
        // Asking in the reader's own colour space keeps it from substituting a buffer, so out is
        // filled directly, with one sample a pixel for grey and three for RGB.
        _ImgReadBuf rb = request(ir->cs, 0, w, 0, h);
        rb.buf = out.data();
        ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
        ASSERT_EQ(rb.buf, out.data());
        // The reference always has three samples a pixel. For a grey picture its green sample is
        // compared, as the three are equal there.
        for (int i = 0; i < w * h; i++)
            for (int c = 0; c < (grey ? 1 : 3); c++)
                ASSERT_EQ(out[(grey ? 1 : 3) * i + c], ref[3 * i + (grey ? 1 : c)]) << bmp << " " << i;
        BMclose(ir);
    }
}

// Pixels of a picture with transparency keep hidden colours under their
// alpha: the picture reads as ImageMagick flattens it over white.
TEST_F(BmpReader, AlphaMaskShowsOverWhiteAsImageMagickFlattensIt)
{
    ASSERT_TRUE(bvtest::RequireTool("convert", "imagemagick"));
    const std::string bmp = dir + "/rose.bmp", ref = dir + "/rose.ppm";
    // speckled colours, most of them under a clear or half-clear alpha
    ASSERT_EQ(bvtest::RunTool({"convert", "-size", "23x11", "plasma:red-blue", "-seed", "3",
                               "(", "-size", "23x11", "gradient:white-black", ")", "-alpha",
                               "off", "-compose", "CopyOpacity", "-composite",
                               "-define", "bmp:format=bmp4", "BMP:" + bmp}),
              0);
    ASSERT_EQ(bvtest::RunTool({"convert", bmp, "-background", "white", "-flatten", "-depth", "8",
                               "ppm:" + ref}),
              0);
    int w, h;
    std::vector<uint8_t> want;
    ASSERT_TRUE(readPPM(ref, w, h, want));
    _ImgReader* ir = BMopen(bmp.c_str());
    ASSERT_NE(ir, nullptr);
    // A refused file also gives a non-null reader, so errcode has to be checked before the pixels
    // mean anything.
    ASSERT_EQ(ir->errcode, 0) << ir->errmsg;
    std::vector<uchar> out(3 * w * h);
    _ImgReadBuf rb = request(ICS_sRGB, 0, w, 0, h);
    rb.buf = out.data();
    ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
    // Blending colour with white involves rounding, so a difference of one level from ImageMagick
    // is accepted.
    for (int i = 0; i < 3 * w * h; i++)
        ASSERT_NEAR(out[i], want[i], 1) << i;
    BMclose(ir);
}

// A 16-bit picture with a one-bit alpha mask in a version-5 header: the
// clear pixel is white, whatever colour it hides.
TEST_F(BmpReader, OneBitAlphaMaskIn16BitPixels)
{
    BmpParts p;
    p.bits = 16;
    p.compression = BI_BITFIELDS;
    p.infoSize = 124;
    p.width = 2;
    p.height = 1;
    // Pixels are little-endian 16-bit words, 0x7c00 and 0xfc00. They differ only in the top bit,
    // which is the alpha mask below.
    p.pixels = {0x00, 0x7c, 0x00, 0xfc}; // clear red, then opaque red
    std::vector<uint8_t> bytes = makeBmp(p);
    const uint32_t masks[] = {0x7c00, 0x3e0, 0x1f, 0x8000};
    // The four masks (red, green, blue, alpha) go in after the 14-byte file header and the first
    // 40 bytes of the info header, so at byte 54, low byte first: i = 1 writes 0x7c00 >> 8 = 0x7c.
    // The 124-byte header has room for all 16 bytes.
    for (int i = 0; i < 16; i++)
        bytes[54 + i] = (uint8_t)(masks[i / 4] >> (8 * (i % 4)));
    _ImgReader* ir = BMopen(file("a16.bmp", bytes).c_str());
    ASSERT_NE(ir, nullptr);
    ASSERT_EQ(ir->errcode, 0) << ir->errmsg;
    std::vector<uchar> out(6);
    _ImgReadBuf rb = request(ICS_sRGB, 0, 2, 0, 1);
    rb.buf = out.data();
    ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
    // Five-bit red of 31 widens to the full 255 in the opaque pixel; in the clear one, white
    // replaces it entirely.
    EXPECT_EQ(out, (std::vector<uchar>{255, 255, 255, 255, 0, 0}));
    BMclose(ir);
}

// Read record by record as the viewer reads, each stored row comes once,
// whichever way the rows are stored.
TEST_F(BmpReader, RecordsFollowOneAnotherInFileOrder)
{
    const int w = 3, h = 6;
    for (bool topDown : {false, true}) {
        _ImgReader* ir = BMopen(file("r.bmp", storedRows24(w, h, topDown)).c_str());
        ASSERT_NE(ir, nullptr);
        std::vector<int> rows;
        ImgRecordWalk walk;
        PstartRecords(&walk, ir);
        int got;
        // PnextRecord gives a positive number for each record, 0 at the end and something else on
        // failure, so got is kept to tell a finished walk from a broken one.
        while ((got = PnextRecord(&walk)) > 0) {
            ASSERT_EQ(walk.rb.rect.ybottom - walk.rb.rect.ytop, 1);
            ASSERT_EQ(walk.rb.rect.xright - walk.rb.rect.xleft, w);
            const int y = walk.rb.rect.ytop;
            // Blue holds the stored row: it equals y in a top-down file, and in a bottom-up one
            // image row 5 is stored row 0.
            EXPECT_EQ(walk.rb.buf[2], topDown ? y : h - 1 - y) << "blue holds the stored row";
            rows.push_back(y);
        }
        PendRecords(&walk);
        EXPECT_EQ(got, 0) << ir->errmsg;
        const std::vector<int> want = topDown ? std::vector<int>{0, 1, 2, 3, 4, 5}
                                              : std::vector<int>{5, 4, 3, 2, 1, 0};
        EXPECT_EQ(rows, want) << topDown;
        BMclose(ir);
    }
}

// A density no screen, printer or scanner has (the BMP suite's baddens
// files: 30,000,000 by 3 pixels per metre) says nothing of pixel shape;
// real ones, square or not, give width over height of one pixel.
TEST_F(BmpReader, PixelAspectFromDensitiesDevicesHave)
{
    // Densities are pixels per metre, so a pixel is 1/x wide and 1/y high, and its aspect is y /
    // x: 94488 / 377952 = 0.25. Where a density or the ratio is implausible the reader falls back
    // to 1, as with 39 by 1560, whose ratio would be 40.
    const struct {
        int32_t x, y;
        float aspect;
    } rows[] = {
        {0, 0, 1.f},                // no density
        {0, 2835, 1.f},             // one missing
        {-2835, 2835, 1.f},         // negative
        {2835, -5670, 1.f},         //
        {30000000, 3, 1.f},         // baddens1
        {3, 30000000, 1.f},         // baddens2 the other way
        {3, 3, 1.f},                // square but of no device
        {2835, 2835, 1.f},          // 72 dpi
        {3780, 3780, 1.f},          // 96 dpi
        {2835, 2835 * 2, 2.f},      // pixels twice as wide as high
        {8031, 3858, 3858.f / 8031}, // fax fine mode, 204 x 98 dpi
        {39, 39 * 40, 1.f},         // both densities real, the shape not
        {377952, 94488, 0.25f},     // a 9600 x 2400 dpi printer
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " x " + std::to_string(r.y));
        BmpParts s;
        s.bits = 24;
        s.width = 2;
        s.height = 1;
        s.pixels.assign(8, 0);
        s.xDensity = r.x;
        s.yDensity = r.y;
        _ImgReader* ir = BMopen(file("d.bmp", makeBmp(s)).c_str());
        ASSERT_NE(ir, nullptr);
        // An odd density never refuses the file; it only leaves the aspect at 1.
        EXPECT_EQ(ir->errcode, IREnone);
        EXPECT_FLOAT_EQ(ir->pixaspect, r.aspect);
        BMclose(ir);
    }
}

// A 256-colour palette whose first 64 entries (the important ones) are
// grey and whose entries 64 and 65 are red and blue, as the BMP suite's
// g08pi64; or grey throughout.
std::vector<uint8_t> paletteGreyIn64(bool allGrey)
{
    std::vector<uint8_t> p = greyPalette(256);
    if (!allGrey) {
        // An entry is blue, green, red and a spare byte, so offset 2 within entry 64 is its red
        // sample.
        p[4 * 64 + 2] = 255; // entry 64: red
        p[4 * 64 + 1] = p[4 * 64] = 0;
        p[4 * 65] = 255; // entry 65: blue
        p[4 * 65 + 1] = p[4 * 65 + 2] = 0;
    }
    return p;
}

TEST_F(BmpReader, GreyOnlyWhenEveryPaletteColourIsGrey)
{
    struct Case {
        const char* why;
        bool allGrey;
        int32_t important;
        bool grey;
    } cases[] = {
        {"grey only in the important colours", false, 64, false},
        {"grey throughout, 64 important", true, 64, true},
        {"grey throughout, all important", true, 0, true},
        {"colour, all important", false, 256, false},
    };
    for (const Case& c : cases) {
        BmpParts s;
        s.width = 4;
        s.height = 1;
        s.colorsUsed = 256;
        s.important = c.important;
        s.table = paletteGreyIn64(c.allGrey);
        // Indices 63, 64 and 65 straddle the edge between the 64 grey entries and the coloured
        // ones, so a palette cut at 64 would show up in the pixels too.
        s.pixels = {10, 64, 65, 63};
        _ImgReader* ir = BMopen(file("p.bmp", makeBmp(s)).c_str());
        ASSERT_NE(ir, nullptr) << c.why;
        EXPECT_STREQ(ir->description, c.grey ? "8-bit grayscale" : "8-bit color") << c.why;
        EXPECT_EQ(ir->cs.format, c.grey ? IPFgray : IPFrgb) << c.why;
        _ImgReadBuf rb = request(ICS_sRGB, 0, 4, 0, 1);
        ASSERT_EQ(BMreadRec(ir, &rb), 0) << c.why;
        // The reader allocated this buffer, and its length follows the delivered format: 4 bytes
        // for grey even though sRGB was asked for, 12 for RGB.
        const std::vector<uchar> got(rb.buf, rb.buf + (c.grey ? 4 : 12));
        const std::vector<uchar> want =
            c.grey ? std::vector<uchar>{10, 64, 65, 63}
                   : std::vector<uchar>{10, 10, 10, 255, 0, 0, 0, 0, 255, 63, 63, 63};
        EXPECT_EQ(got, want) << c.why;
        free(rb.buf);
        BMclose(ir);
    }
}

// A 6-pixel-wide BMP of the kind: a grey palette for 8 bits or fewer,
// 5-5-5 masks for 16-bit bit fields; rows of 0x40 unless pixels are given.
struct BmpKind {
    const char* why;
    uint16_t bits;
    uint32_t compression, infoSize;
    int32_t height;
    std::vector<uint8_t> pixels;
    // The errcode and errmsg expected from the refused reader.
    int code;
    const char* text;
};

BmpParts partsOf(const BmpKind& k)
{
    BmpParts p;
    p.width = 6;
    p.bits = k.bits;
    p.compression = k.compression;
    p.infoSize = k.infoSize;
    p.height = k.height;
    // Depth 0, used by the cases with a JPEG or PNG inside, gets no palette; 1 << 0 would
    // otherwise give it one entry.
    if (k.bits >= 1 && k.bits <= 8)
        p.table = greyPalette(1 << k.bits);
    // The three masks 0x7c00, 0x03e0 and 0x001f, low byte first, stand where a palette would:
    // right after the 40-byte header.
    if (k.bits == 16 && k.compression == BI_BITFIELDS)
        p.table = {0, 0x7c, 0, 0, 0xe0, 3, 0, 0, 0x1f, 0, 0, 0};
    // 48 bytes are enough for two rows at any depth here, as 6 pixels of 32 bits take 24 bytes;
    // 24-bit rows need 18, padded to 20.
    p.pixels = k.pixels.empty() ? std::vector<uint8_t>(2 * 24, 0x40) : k.pixels;
    return p;
}

// Kinds of BMP the reader does not read: each refused at open with a
// reason that names it, in the class of its kind.
TEST_F(BmpReader, RefusedKindsNamedAtOpen)
{
    const char* os2 = "OS/2 2.x bitmap (OS/2 BMP header)";
    const char* huffman = "OS/2 2.x bitmap coded with Huffman 1D (bilevel)";
    const char* rle24 = "OS/2 2.x bitmap coded with 24-bit run-length (RLE24)";
    const char* delta = "run-length BMP with delta (skip) escapes";
    const char* early = "run-length BMP ending the picture before its last row";
    const char* tall = "BMP height beyond the data the file holds";
    const std::vector<uint8_t> bytes74(128 - 54, 0x40); // as a bad-BMP collection's Bad_height
    // Run-length data comes in pairs of count and value. A count of 0 is an escape: 0 ends the
    // row, 1 ends the picture, 2 is a delta followed by two bytes of offset. So {6, 1, 0, 0, 3, 2,
    // 0, 1} fills the first row of six, puts three pixels in the second and stops there, three
    // short.
    const BmpKind kinds[] = {
        {"OS/2 2.x short header", 24, 0, 16, 2, {}, IREformat, os2},
        {"OS/2 2.x run-length 24-bit", 24, 4, 64, 2, {}, IREunsupported, rle24},
        {"OS/2 2.x Huffman bilevel", 1, 3, 64, 2, {}, IREunsupported, huffman},
        {"2-bit", 2, 0, 40, 2, {}, IREunsupported,
         "BMP of a depth other than 1, 4, 8, 16, 24 or 32 bits (such as 2-bit)"},
        {"JPEG inside", 0, 4, 40, 2, {}, IREunsupported, "BMP holding a JPEG picture"},
        {"PNG inside", 0, 5, 40, 2, {}, IREunsupported, "BMP holding a PNG picture"},
        {"alpha bit fields", 32, 6, 56, 2, {}, IREunsupported, "BMP with alpha bit fields"},
        {"run-length delta on the last row", 8, BI_RLE8, 40, 2,
         {6, 1, 0, 0, 0, 2, 1, 0, 4, 1, 0, 1}, IREunsupported, delta},
        {"run-length 4-bit delta on the first row", 4, BI_RLE4, 40, 2,
         {0, 2, 2, 1, 4, 0x11, 0, 0, 6, 0x22, 0, 1}, IREunsupported, delta},
        {"run-length end of picture after the first row", 8, BI_RLE8, 40, 3,
         {6, 1, 0, 0, 0, 1}, IREunsupported, early},
        {"run-length end of picture inside the last row", 8, BI_RLE8, 40, 2,
         {6, 1, 0, 0, 3, 2, 0, 1}, IREunsupported, early},
        {"height INT32_MAX", 24, 0, 40, INT32_MAX, bytes74, IREformat, tall},
        {"top-down height INT32_MAX", 24, 0, 40, -INT32_MAX, bytes74, IREformat, tall},
        // the header stating the size the file has
        {"1000 rows, 2 there", 24, 0, 40, 1000, {}, IREformat, tall},
        {"run-length, INT32_MAX rows, 2 there", 8, BI_RLE8, 40, INT32_MAX,
         {6, 9, 0, 0, 6, 8, 0, 0}, IREformat, tall},
        // 4-byte rows: 4 GiB of pixels and the header
        {"bit fields, 4 GiB of rows", 16, BI_BITFIELDS, 40, 1 << 30, {}, IREformat, tall},
    };
    for (const BmpKind& c : kinds) {
        _ImgReader* ir = BMopen(file("k.bmp", makeBmp(partsOf(c))).c_str());
        ASSERT_NE(ir, nullptr) << c.why;
        EXPECT_EQ(ir->errcode, c.code) << c.why;
        EXPECT_STREQ(ir->errmsg, c.text) << c.why;
        EXPECT_EQ(ir->xres, 0) << c.why; // no size for a catalog record
        BMclose(ir);
    }
}

// Damaged headers: each refused at open with a reason that says what is
// wrong, rather than an unsupported feature.
TEST_F(BmpReader, DamagedHeadersSayWhatIsWrong)
{
    const std::vector<uint8_t> masks16 = {0, 0x7c, 0, 0, 0xe0, 3, 0, 0, 0x1f, 0, 0, 0};
    auto parts = [](uint16_t bits, uint32_t compression) {
        BmpParts p;
        p.width = 6;
        p.bits = bits;
        p.compression = compression;
        if (bits <= 8)
            p.table = greyPalette(1 << bits);
        p.pixels = std::vector<uint8_t>(2 * 24, 0x40);
        return p;
    };
    struct Case {
        const char* what;
        BmpParts parts;
        int code;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({"24-bit run-length", parts(24, BI_RLE8), IREformat,
                     "BMP whose compression its depth does not allow (such as run-length coded 24-bit pixels)"});
    cases.push_back({"8-bit RLE4", parts(8, BI_RLE4), IREformat,
                     "BMP whose compression its depth does not allow (such as run-length coded 24-bit pixels)"});
    cases.push_back({"compression 11", parts(24, 11), IREunsupported, "BMP of an unknown compression method"});
    // Four bits can index 16 colours, so a palette of 20 is refused.
    BmpParts big = parts(4, BI_RGB);
    big.colorsUsed = 20;
    big.table = greyPalette(20);
    cases.push_back({"20 colours for 4 bits", big, IREformat, "BMP palette larger than its depth can index"});
    BmpParts important = parts(8, BI_RGB);
    important.colorsUsed = 16;
    important.important = 40;
    important.table = greyPalette(16);
    cases.push_back({"40 important of 16", important, IREformat,
                     "BMP naming more important colours than its palette holds"});
    BmpParts overlap = parts(16, BI_BITFIELDS);
    overlap.table = masks16;
    overlap.table[0] = overlap.table[4] = overlap.table[8] = 0x1f; // each has the low five bits
    cases.push_back({"overlapping masks", overlap, IREformat, "BMP bit-field masks that overlap"});
    BmpParts wide = parts(16, BI_BITFIELDS);
    wide.table = masks16;
    wide.table[2] = 0x7c; // red in bits 18 to 22
    cases.push_back({"masks beyond 16 bits", wide, IREformat, "BMP bit-field masks wider than its 16-bit pixels"});
    // One row of 100,000,000 pixels of 4 bytes is 400,000,000 bytes. A height of 1 makes the row
    // width itself the reason, not the size of the whole picture.
    BmpParts rows = parts(32, BI_RGB);
    rows.width = 100000000;
    rows.height = 1;
    cases.push_back({"400 MB rows", rows, IREunsupported, "BMP rows wider than 256 MB"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("d.bmp", makeBmp(c.parts));
        _ImgReader* ir = BMopen(path.c_str());
        ASSERT_NE(ir, nullptr);
        EXPECT_EQ(ir->errcode, c.code);
        EXPECT_STREQ(ir->errmsg, c.text);
        BMclose(ir);
        char why[IR_ERRLEN + 32];
        PaddIReaderI(&IRInterfaceBMP);
        // BMopen returns a reader that holds the reason, whereas PopenImageWhy returns null and
        // writes it into why, as the message of the error class, a colon and the reader's own
        // text. The 32 extra bytes leave room for that prefix.
        EXPECT_EQ(PopenImageWhy(path.c_str(), &IRInterfaceBMP, why, sizeof why), nullptr);
        EXPECT_EQ(std::string(why), std::string(IREMsg[c.code]) + ": " + c.text);
    }
}

// OS/2 2.x's full 64-byte header holds the Windows fields first: such a
// file reads as the same picture with the 40-byte header.
TEST_F(BmpReader, Os2FullHeaderReadsAsTheWindowsOne)
{
    // black, blue, green and red; three rows of five, padded to eight
    BmpParts p;
    p.table = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    p.pixels = {0, 1, 2, 3, 1, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 2, 2, 3, 3, 0, 0, 0, 0};
    p.colorsUsed = 4;
    p.width = 5;
    p.height = 3;
    std::vector<std::vector<uchar>> read;
    // Only the header length changes between the two passes, so a reader that looked for the
    // palette straight after 40 bytes would get the second picture wrong.
    for (uint32_t infoSize : {40u, 64u}) {
        p.infoSize = infoSize;
        _ImgReader* ir = BMopen(file("o.bmp", makeBmp(p)).c_str());
        ASSERT_NE(ir, nullptr);
        ASSERT_EQ(ir->errcode, 0) << ir->errmsg;
        std::vector<uchar> out(5 * 3 * 3);
        _ImgReadBuf rb = request(ICS_sRGB, 0, 5, 0, 3);
        rb.buf = out.data();
        ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
        read.push_back(out);
        BMclose(ir);
    }
    EXPECT_EQ(read[0], read[1]);
}

// The file size a header states, as a file cut short keeps it.
std::vector<uint8_t> statingSize(std::vector<uint8_t> bytes, uint32_t size)
{
    // Bytes 2 to 5 of a BMP file hold its size, low byte first; nothing else in the file is
    // changed.
    for (int i = 0; i < 4; i++)
        bytes[2 + i] = (uint8_t)(size >> (8 * i));
    return bytes;
}

// A file cut short whose header gives its whole size opens: the rows
// there are read and the missing ones fail as truncated.
TEST_F(BmpReader, TallHeaderOverShortDataOpensWhenTheHeaderSaysItWasCut)
{
    BmpParts s;
    s.bits = 24;
    s.width = 6;
    // A row of 6 pixels is 18 bytes, padded to 20. The division gives 214,748,362 rows, and 54 +
    // 20 times that is 4,294,967,294, one below the 32-bit maximum. Only three of those rows are
    // really there.
    s.height = (int32_t)((UINT32_MAX - 54) / 20); // just fits 32-bit sizes
    s.pixels.assign(3 * 20, 0x40);
    BmpParts rle;
    rle.width = 6;
    rle.height = INT32_MAX;
    rle.compression = BI_RLE8;
    rle.table = greyPalette(256);
    rle.pixels = {6, 9, 0, 0, 6, 8, 0, 0};
    // The run-length data is the same as in a case refused above for its height. Here the header
    // states 1 MiB, more than the file holds, which marks the file as cut and lets it open.
    const std::pair<std::vector<uint8_t>, int32_t> files[] = {
        {statingSize(makeBmp(s), 54 + 20 * (uint32_t)s.height), s.height},
        {statingSize(makeBmp(rle), 1 << 20), rle.height}};
    for (const auto& f : files) {
        const int32_t height = f.second;
        _ImgReader* ir = BMopen(file("tall.bmp", f.first).c_str());
        ASSERT_NE(ir, nullptr);
        EXPECT_EQ(ir->errcode, IREnone) << ir->errmsg;
        EXPECT_EQ(ir->yres, height);
        // The files are bottom-up, so the last two image rows are the first two stored ones, which
        // are present.
        _ImgReadBuf rb = request(ir->cs, 0, 6, height - 2, height);
        ASSERT_EQ(BMreadRec(ir, &rb), 0) << ir->errmsg;
        free(rb.buf);
        // Image row 0 is the last stored row, far past the end of the data. The earlier buffer is
        // freed first, because this assignment drops the pointer to it.
        rb = request(ir->cs, 0, 6, 0, 1);
        EXPECT_EQ(BMreadRec(ir, &rb), IREtruncated);
        BMclose(ir);
    }
}
