/*
 * Checks the Radiance writer and reader against each other, against pictures put together byte by
 * byte, and against ImageMagick. A typical round trip fills an _ImgWriteBuf from a FloatImage,
 * writes it to a temporary directory, then searches the header text or opens the file with RRopen
 * and reads pixels through RRreadRec. Hand-made files supply headers and scanlines of the test's
 * own choosing, such as several frames, old repeat markers or impossible sizes. When a read
 * request has no buffer, the reader allocates one and the test frees it; a supplied buffer is
 * filled in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "picture/memory_limit.h"
#include "rad_test_util.h"
#include "radheader.h"
#include "readrad.h"
#include "rgbe.h"
#include "writerad.h"

using namespace radtest;
using namespace bmptest;

namespace {

// dir is initialised from tmp, so tmp has to stay declared before it. gtest builds a new fixture
// object for each test, which lets different tests reuse the same file names.
class Rad : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir + "/" + name; }
    bvtest::TempDir tmp;
    std::string dir = tmp.path();
};

// A picture of flat (uncoded) scanlines; value(i, p) is the grey of pixel p
// of stored scanline i.
template <class F>
std::string handPicture(const std::string& header, const std::string& resolution, int nscan,
                        int len, F value)
{
    // header must be empty or end in a newline: the newline added here then forms the empty line
    // that closes the header. "FRAME=0\n" becomes "FRAME=0\n\n", followed by the resolution line.
    std::string s = "#?RADIANCE\n" + header + "\n" + resolution + "\n";
    // The resolution text is independent of nscan and len, so a picture can announce more pixels
    // than it holds; with nscan 0 no pixel data is written.
    for (int i = 0; i < nscan; i++)
        for (int p = 0; p < len; p++) {
            COLR c;
            double v = value(i, p);
            setcolr(c, v, v, v);
            s.append(reinterpret_cast<const char*>(c), 4);
        }
    return s;
}

void put(const std::string& p, const std::string& bytes)
{
    // The length comes from the string's size, not from a terminator, so zero bytes in the pixel
    // data are kept.
    writeFile(p, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Returns the text up to and including the first empty line. Both newlines stay, so a search for a
// whole line with its newline also finds the last one. The file must contain an empty line.
std::string headerOf(const std::string& file)
{
    std::string s = slurp(file);
    size_t end = s.find("\n\n");
    return s.substr(0, end + 2);
}

} // namespace

// The colour space decides between RGBE and XYZE, and the quality decides between flat and
// run-length rows: 100 gives flat, while 90, 0 and -1 give run-length. A null answer means the
// space cannot be written, which here covers sRGB, the dB space, luminance alone and a null
// pointer.
TEST_F(Rad, SupportedEncodings)
{
    EXPECT_STREQ(RadSupportedCS(&ICS_RGB709, 90), "Radiance RLE RGBE");
    EXPECT_STREQ(RadSupportedCS(&ICS_RGB709, 100), "Radiance 32-bit RGBE");
    EXPECT_STREQ(RadSupportedCS(&ICS_RGB709, -1), "Radiance RLE RGBE");
    EXPECT_STREQ(RadSupportedCS(&ICS_XYZ, 100), "Radiance 32-bit XYZE");
    EXPECT_STREQ(RadSupportedCS(&ICS_XYZ, 0), "Radiance RLE XYZE");
    EXPECT_EQ(RadSupportedCS(&ICS_sRGB, 90), nullptr);
    EXPECT_EQ(RadSupportedCS(&ICS_RGB709dB, 90), nullptr);
    EXPECT_EQ(RadSupportedCS(&ICS_Y, 90), nullptr);
    EXPECT_EQ(RadSupportedCS(nullptr, 90), nullptr);
    EXPECT_STREQ(IWInterfaceRad.suffix, "hdr");
}

TEST_F(Rad, PlainHeader)
{
    FloatImage im = pattern(20, 10);
    _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
    long n = RadWriteImage(path("a.hdr").c_str(), &wb);
    ASSERT_GT(n, 0);
    // On success the writer returns the size of the finished file in bytes, not merely a positive
    // flag.
    EXPECT_EQ(n, (long)slurp(path("a.hdr")).size());
    EXPECT_EQ(headerOf(path("a.hdr")),
              "#?RADIANCE\nPRIMARIES= 0.6400 0.3300 0.3000 0.6000 0.1500 0.0600 0.3127 "
              "0.3290\nFORMAT=32-bit_rle_rgbe\n\n");
    // The two leading newlines tie the match to the end of the header. Height comes first: 10
    // scanlines of 20 pixels.
    EXPECT_NE(slurp(path("a.hdr")).find("\n\n-Y 10 +X 20\n"), std::string::npos);
}

TEST_F(Rad, HeaderLinesFromRecord)
{
    FloatImage im = pattern(600, 400);
    _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
    // The flags name the fields of the record that are set below. The pixel aspect lives in the
    // write buffer itself and needs no flag.
    wb.info.flags = IIFstonits | IIFxangle | IIFowner | IIFcapdate | IIFlatlong | IIFsource |
                    IIFparams | IIFcomments;
    // For RGB data the exposure is 179 / stonits, so 179 gives EXPOSURE=1, and reading that line
    // back gives 179 again.
    wb.info.stonits = 179;
    wb.info.xangle = 40;
    wb.info.source = IISrenderer;
    strcpy(wb.info.make, "LBNL");
    strcpy(wb.info.model, "RADIANCE");
    strcpy(wb.info.version, "5.0a");
    strcpy(wb.info.owner, "Ann");
    strcpy(wb.info.capdate, "2020:01:02 03:04:05");
    wb.info.latitude = 45.5f;
    wb.info.longitude = -120.25f;
    strcpy(wb.info.params, "JHtmo=reinhard\n");
    strcpy(wb.info.comments, "rendered by hand\n");
    // The header stores the inverse ratio, hence PIXASPECT=0.5. The aspect also enters the
    // vertical view angle: 2 * atan(tan(20 deg) * 400 / 600 / 2) = 13.835 degrees, half the height
    // that square pixels would give.
    wb.pixaspect = 2;
    ASSERT_GT(RadWriteImage(path("h.hdr").c_str(), &wb), 0);
    std::string h = headerOf(path("h.hdr"));
    for (const char* line :
         {"SOFTWARE= RADIANCE 5.0a by LBNL\n", "VIEW= -vtv -vh 40.000000 -vv 13.835022\n",
          "EXPOSURE=1.000000e+00\n", "OWNER= Ann\n", "CAPDATE= 2020:01:02 03:04:05\n",
          "LATLONG= 45.500000 -120.250000\n", "JHtmo=reinhard\n", "rendered by hand\n",
          "PIXASPECT=0.500000\n"})
        EXPECT_NE(h.find(line), std::string::npos) << line << h;

    _ImgReader* ir = RRopen(path("h.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    _ImgInfo info;
    // Reading the information back shows that the header lines are understood as well as written:
    // the combined SOFTWARE line splits into make and version again, and the stored aspect is
    // inverted back to 2.
    ASSERT_EQ(RRgetInfo(ir, &info), 0);
    EXPECT_EQ(info.source, IISrenderer);
    EXPECT_STREQ(info.version, "5.0a");
    EXPECT_STREQ(info.make, "LBNL");
    EXPECT_STREQ(info.owner, "Ann");
    EXPECT_STREQ(info.capdate, "2020:01:02 03:04:05");
    EXPECT_FLOAT_EQ(info.latitude, 45.5f);
    EXPECT_FLOAT_EQ(info.stonits, 179.f);
    EXPECT_TRUE(info.flags & IIFxangle);
    EXPECT_NEAR(info.xangle, 40, 1e-4);
    EXPECT_STREQ(info.params, "JHtmo=reinhard\n");
    EXPECT_STREQ(info.comments, "rendered by hand\n");
    EXPECT_FLOAT_EQ(ir->pixaspect, 2.f);
    RRclose(ir);
}

TEST_F(Rad, RecordTextCannotEndOrForgeTheHeader)
{
    FloatImage im = pattern(9, 3);
    _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
    wb.info.flags = IIFowner | IIFview | IIFparams | IIFsource;
    wb.info.source = IISdigicam;
    // Line breaks inside a single-line field must not start a new header line. In the owner text
    // below, each newline becomes a space, so "Eve\n\n-Y" turns into "Eve  -Y" with two spaces.
    strcpy(wb.info.make, "Cam\n\nFORMAT=32-bit_rle_xyze");
    strcpy(wb.info.model, "M\r\n");
    strcpy(wb.info.owner, "Eve\n\n-Y 1 +X 1\n");
    strcpy(wb.info.view, "-vtv\nEXPOSURE=100");
    // Parameters may span several lines, so they are filtered line by line: the empty line and the
    // FORMAT and FRAME lines are dropped, A=1 and B=2 stay, and the last one gains its missing
    // newline.
    strcpy(wb.info.params, "A=1\n\nFORMAT=32-bit_rle_xyze\nFRAME=2\nB=2");
    ASSERT_GT(RadWriteImage(path("f.hdr").c_str(), &wb), 0);
    std::string h = headerOf(path("f.hdr"));
    EXPECT_EQ(h.find("\nFORMAT=32-bit_rle_xyze"), std::string::npos) << h;
    EXPECT_EQ(h.find("\nEXPOSURE="), std::string::npos) << h;
    EXPECT_EQ(h.find("\nFRAME="), std::string::npos) << h;
    EXPECT_NE(h.find("OWNER= Eve  -Y 1 +X 1 \n"), std::string::npos) << h;
    EXPECT_NE(h.find("A=1\nB=2\n"), std::string::npos) << h;
    _ImgReader* ir = RRopen(path("f.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    // A width of 1 here would mean the resolution text inside the owner field had been taken for
    // the real one; an XYZ format would mean the same for the FORMAT line.
    EXPECT_EQ(ir->xres, 9);
    EXPECT_EQ(ir->cs.format, IPFrgb);
    _ImgInfo info;
    ASSERT_EQ(RRgetInfo(ir, &info), 0);
    EXPECT_STREQ(info.owner, "Eve  -Y 1 +X 1 ");
    RRclose(ir);
}

TEST_F(Rad, CommentsWithEmptyLineLeftOutParamsKept)
{
    FloatImage im = pattern(9, 3);
    _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
    wb.info.flags = IIFcomments | IIFparams;
    // Comments that contain an empty line are left out whole, so not even "one" appears.
    // Parameters are treated differently: there only the offending lines go.
    strcpy(wb.info.comments, "one\n\ntwo\n");
    strcpy(wb.info.params, "P=1\n");
    ASSERT_GT(RadWriteImage(path("c.hdr").c_str(), &wb), 0);
    std::string h = headerOf(path("c.hdr"));
    EXPECT_EQ(h.find("one"), std::string::npos);
    EXPECT_NE(h.find("P=1\n"), std::string::npos);
}

TEST_F(Rad, PixelAspectLine)
{
    FloatImage im = pattern(9, 3);
    _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
    // Half a percent from square counts as square, so no PIXASPECT line is written.
    wb.pixaspect = 1.005f;
    ASSERT_GT(RadWriteImage(path("p.hdr").c_str(), &wb), 0);
    EXPECT_EQ(headerOf(path("p.hdr")).find("PIXASPECT"), std::string::npos);
}

TEST_F(Rad, XyzExposureAndFormat)
{
    FloatImage im = pattern(16, 4);
    _ImgWriteBuf wb = writeBuf(im, &ICS_XYZ);
    wb.info.flags = IIFstonits;
    // XYZ data has no factor of 179: the exposure is 1 / stonits. So 1 gives EXPOSURE=1 here, and
    // EXPOSURE=2 in the second file reads back as 0.5.
    wb.info.stonits = 1;
    ASSERT_GT(RadWriteImage(path("x.hdr").c_str(), &wb), 0);
    std::string h = headerOf(path("x.hdr"));
    EXPECT_NE(h.find("EXPOSURE=1.000000e+00\n"), std::string::npos);
    EXPECT_NE(h.find("FORMAT=32-bit_rle_xyze\n"), std::string::npos);
    // The primaries describe RGB data, so an XYZ file carries no such line.
    EXPECT_EQ(h.find("PRIMARIES"), std::string::npos);

    put(path("e2.hdr"), handPicture("FORMAT=32-bit_rle_xyze\nEXPOSURE=2\n", "-Y 2 +X 2", 2,
                                    2, [](int, int) { return 1.0; }));
    _ImgReader* ir = RRopen(path("e2.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_STREQ(ir->description, "RLE XYZE");
    EXPECT_TRUE(PmatchColorSpace(&ir->cs, &ICS_XYZ, PICMall));
    _ImgInfo info;
    ASSERT_EQ(RRgetInfo(ir, &info), 0);
    EXPECT_FLOAT_EQ(info.stonits, 0.5f);
    RRclose(ir);
}

TEST_F(Rad, RoundTripEveryOrientationAndForm)
{
    const int w = 37, h = 11;
    FloatImage im = pattern(w, h);
    // The second pass sets quality 100 and so writes flat rows; the first leaves the quality flag
    // off and gets run-length rows.
    for (int flat = 0; flat < 2; flat++)
        for (int orient = 1; orient <= 8; orient++) {
            _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
            wb.info.flags = IIForient | (flat ? IIFquality : 0);
            wb.info.orient = orient;
            wb.info.quality = 100;
            const std::string f = path("o.hdr");
            ASSERT_GT(RadWriteImage(f.c_str(), &wb), 0);
            _ImgReader* ir = RRopen(f.c_str());
            ASSERT_NE(ir, nullptr) << orient;
            FloatImage back;
            ASSERT_TRUE(readAll(ir, back)) << ir->errmsg;
            // the stored rows, shown upright, are the image turned by orient
            const bool swap = orient >= 5;
            // Orientations 5 to 8 exchange the axes, so the 37 by 11 image must be reported as 11
            // wide and 37 high.
            ASSERT_EQ(back.w, swap ? h : w);
            ASSERT_EQ(back.h, swap ? w : h);
            // The copy only supplies the right size. Each mapping below is one to one, so all its
            // pixels are overwritten with source pixels.
            FloatImage expect = back;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Worked case for orientation 6 with w 37 and h 11: the source's first pixel
                    // (0, 0) lands at (10, 0), the top right corner, and (36, 0) lands at (10,
                    // 36), the bottom right.
                    int u = x, v = y; // position in the upright picture
                    switch (orient) {
                    case 2: u = w - 1 - x; break;
                    case 3: u = w - 1 - x; v = h - 1 - y; break;
                    case 4: v = h - 1 - y; break;
                    case 5: u = y; v = x; break;
                    case 6: u = h - 1 - y; v = x; break;
                    case 7: u = h - 1 - y; v = w - 1 - x; break;
                    case 8: u = y; v = w - 1 - x; break;
                    }
                    memcpy(expect.at(u, v), im.at(x, y), 3 * sizeof(float));
                }
            // The largest component of a pixel is stored with a mantissa from 128 to 255, so one
            // step is at most 1/128 of its value.
            EXPECT_LT(worstPixelRelative(back, expect), 1.0 / 128) << orient << " " << flat;
            RRclose(ir);
        }
}

TEST_F(Rad, OrientationSixResolutionLine)
{
    FloatImage im = pattern(600, 400);
    _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
    wb.info.flags = IIForient | IIFxangle;
    wb.info.orient = 6;
    wb.info.xangle = 40;
    ASSERT_GT(RadWriteImage(path("r.hdr").c_str(), &wb), 0);
    // The view angles belong to the image as passed in, before turning: 2 * atan(tan(20 deg) * 400
    // / 600) = 27.278 degrees, with the 40 degrees still along the 600 pixels.
    EXPECT_NE(headerOf(path("r.hdr")).find("VIEW= -vtv -vh 40.000000 -vv 27.278079\n"),
              std::string::npos);
    // The first axis counts scanlines: 400 columns, starting at the right, each 600 pixels long
    // from the top down. The rows are stored as they were given and only this line records the
    // turn, so the reader reports 400 by 600.
    EXPECT_NE(slurp(path("r.hdr")).find("\n\n-X 400 -Y 600\n"), std::string::npos);
    _ImgReader* ir = RRopen(path("r.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->xres, 400);
    EXPECT_EQ(ir->yres, 600);
    RRclose(ir);
}

TEST_F(Rad, FlatRowsAreClippedRunLengthRowsAreNot)
{
    FloatImage im;
    im.w = 1;
    im.h = 1;
    // A single pixel with negative green, a colour RGBE cannot hold.
    im.px = {1.f, -0.2f, 0.5f};
    for (int flat = 0; flat < 2; flat++) {
        _ImgWriteBuf wb = writeBuf(im, &ICS_RGB709);
        wb.info.flags = flat ? IIFquality : 0;
        wb.info.quality = 100;
        ASSERT_GT(RadWriteImage(path("g.hdr").c_str(), &wb), 0);
        std::string s = slurp(path("g.hdr"));
        // A row this short is below the 8-pixel minimum for run-length coding, so in both passes
        // the file ends with the pixel's four plain bytes. The requested form still decides how
        // the negative value is treated.
        const uchar* c = reinterpret_cast<const uchar*>(s.data() + s.size() - 4);
        COLOR col;
        colr_color(col, c);
        if (flat) {
            EXPECT_GT(col[1], 0.f); // pulled toward grey of equal luminance
            EXPECT_LT(col[0], 1.f);
        } else {
            // Without clipping, the negative component alone is cut to zero and red keeps its
            // value of 1.
            EXPECT_EQ(c[1], 0);
            EXPECT_NEAR(col[0], 1.0, 0.01);
        }
    }
}

TEST_F(Rad, WriterRefusals)
{
    FloatImage im = pattern(4, 4);
    _ImgWriteBuf wb = writeBuf(im, &ICS_sRGB);
    // The writer reports failure by returning 0. sRGB is refused for its encoding, and the altered
    // space below for its CMYK format.
    EXPECT_EQ(RadWriteImage(path("n.hdr").c_str(), &wb), 0);
    _ImgColorSpace cmyk = ICS_RGB709;
    cmyk.format = IPFcmyk;
    wb = writeBuf(im, &cmyk);
    EXPECT_EQ(RadWriteImage(path("n.hdr").c_str(), &wb), 0);
    // Neither refused colour space leaves a file behind.
    EXPECT_FALSE(fopen(path("n.hdr").c_str(), "rb"));
    wb = writeBuf(im, &ICS_RGB709);
    EXPECT_EQ(RadWriteImage(nullptr, &wb), 0);
    EXPECT_EQ(RadWriteImage("", &wb), 0);
    EXPECT_EQ(RadWriteImage(path("n.hdr").c_str(), nullptr), 0);
    EXPECT_EQ(RadWriteImage((dir + "/no/such/dir.hdr").c_str(), &wb), 0);
    // On Linux this device opens normally but fails writes with "no space left", so the error may
    // show up only when buffered data is flushed. The writer has to notice it even then.
    EXPECT_EQ(RadWriteImage("/dev/full", &wb), 0);
}

TEST_F(Rad, ReaderHeaderStates)
{
    // Green x of 0.29 is close enough to the standard 0.30 for the reader to use the standard
    // primaries, though the colour space still reports 0.29. Of the two aspect lines only the 2
    // takes effect, inverted to 0.5; multiplied together they would give 1/40.
    put(path("p.hdr"), handPicture("PRIMARIES= 0.64 0.33 0.29 0.6 0.15 0.06 0.33333 0.33333\n"
                                   "PIXASPECT=20\nPIXASPECT=2\nFORMAT=32-bit_rle_rgbe\n",
                                   "-Y 2 +X 3", 2, 3, [](int, int) { return 1.0; }));
    RRreader* rr = static_cast<RRreader*>(RRopen(path("p.hdr").c_str()));
    ASSERT_NE(rr, nullptr);
    EXPECT_EQ(rr->filePrims, stdprims);
    EXPECT_FLOAT_EQ(rr->pixaspect, 0.5f);
    EXPECT_STREQ(rr->description, "RLE RGBE");
    EXPECT_NEAR(rr->cs.chromaticities[1][0], 0.29, 1e-6);
    RRclose(rr);

    put(path("q.hdr"), handPicture("PRIMARIES= 0.7 0.3 0.2 0.7 0.1 0.05 0.3127 0.329\n", "-Y 1 +X 1",
                                   1, 1, [](int, int) { return 1.0; }));
    rr = static_cast<RRreader*>(RRopen(path("q.hdr").c_str()));
    ASSERT_NE(rr, nullptr);
    // These primaries are clearly not the standard ones, so filePrims points at the reader's own
    // copy instead of stdprims. The missing FORMAT line does not stop the file from opening.
    EXPECT_EQ(rr->filePrims, rr->fileChroma);
    EXPECT_FLOAT_EQ(rr->cs.chromaticities[0][0], 0.7f);
    RRclose(rr);
}

TEST_F(Rad, ScanlineOrderFollowsResolution)
{
    // Each pixel has a recognisable value: the last pixel of scanline 0 is 2.25 and that of
    // scanline 47 is 472.25, so a row taken from the wrong end is obvious.
    auto value = [](int i, int p) { return 1.0 + i * 10 + p * 0.25; };
    put(path("a.hdr"), handPicture("", "-Y 48 +X 6", 48, 6, value));
    // The data is the same as in a.hdr, but +Y stores the bottom row first, so the top row of the
    // picture is the last scanline in the file.
    put(path("b.hdr"), handPicture("", "+Y 48 +X 6", 48, 6, value));
    for (const char* name : {"a.hdr", "b.hdr"}) {
        _ImgReader* ir = RRopen(path(name).c_str());
        ASSERT_NE(ir, nullptr);
        _ImgReadBuf rb = readBuf(ir->cs, 0, 6, 0, 1);
        std::vector<float> row(18);
        rb.buf = reinterpret_cast<uchar*>(row.data());
        ASSERT_EQ(RRreadRec(ir, &rb), 0);
        double want = name[0] == 'a' ? value(0, 5) : value(47, 5);
        EXPECT_NEAR(row[15], want, want / 100) << name;
        RRclose(ir);
    }
    // a column-major picture reads like its row-major equivalent
    auto colValue = [&](int i, int p) { return value(p, i); };
    // Six scanlines of 48 pixels, each a column from top to bottom. colValue swaps the indices, so
    // the picture equals a.hdr and the decoded floats can be compared exactly.
    put(path("c.hdr"), handPicture("", "+X 6 -Y 48", 6, 48, colValue));
    _ImgReader* a = RRopen(path("a.hdr").c_str());
    _ImgReader* c = RRopen(path("c.hdr").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->xres, 6);
    EXPECT_EQ(c->yres, 48);
    FloatImage fa, fc;
    ASSERT_TRUE(readAll(a, fa));
    ASSERT_TRUE(readAll(c, fc));
    EXPECT_EQ(fa.px, fc.px);
    // subsampled and random-order reads agree with the full read
    for (int s : {2, 3, 5}) {
        // Incomplete cells at the right and bottom are dropped: with s = 5 the 6 by 48 picture
        // gives 1 by 9 pixels.
        const int ow = 6 / s, oh = 48 / s;
        std::vector<float> sub((size_t)3 * ow * oh);
        _ImgReadBuf rb = readBuf(c->cs, 0, 6, 0, 48, s);
        rb.buf = reinterpret_cast<uchar*>(sub.data());
        ASSERT_EQ(RRreadRec(c, &rb), 0);
        for (int y = 0; y < oh; y++)
            for (int x = 0; x < ow; x++) {
                // columns stored top first: the top-left pixel of each cell
                const float* want = fa.at(x * s, y * s);
                ASSERT_EQ(sub[3 * ((size_t)y * ow + x)], want[0]) << s << " " << x << "," << y;
            }
    }
    RRclose(a);
    RRclose(c);
}

TEST_F(Rad, AllocatedReadIsOneScanline)
{
    put(path("a.hdr"), handPicture("", "-Y 8 +X 4", 8, 4, [](int i, int) { return i + 1.0; }));
    _ImgReader* ir = RRopen(path("a.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    // Asks for columns 1 to 3 of rows 5 to 8 without supplying a buffer.
    _ImgReadBuf rb = readBuf(ICS_sRGB, 1, 3, 5, 8);
    rb.cs.dtype = IDTushort; // nothing the reader delivers
    ASSERT_EQ(RRreadRec(ir, &rb), 0);
    EXPECT_TRUE(PmatchColorSpace(&rb.cs, &ir->cs, PICMall));
    // The reader rewrites the request to what it delivered: one scanline at full width, in its own
    // colour space. That is row 5 with columns 0 to 4, so the first value is 5 + 1 = 6. The caller
    // must use the returned rectangle, not the one it asked for.
    EXPECT_EQ(rb.rect.ytop, 5);
    EXPECT_EQ(rb.rect.ybottom, 6);
    EXPECT_EQ(rb.rect.xright, 4);
    EXPECT_NEAR(reinterpret_cast<float*>(rb.buf)[0], 6.0, 0.05);
    free(rb.buf);
    // The right edge of 5 lies outside the 4-pixel width; the request is refused, not trimmed.
    rb = readBuf(ir->cs, 0, 5, 0, 1);
    EXPECT_EQ(RRreadRec(ir, &rb), IREunknown);
    EXPECT_STREQ(ir->errmsg, "illegal read rectangle");
    RRclose(ir);
}

TEST_F(Rad, Frames)
{
    std::string one = handPicture("FRAME=0\n", "-Y 2 +X 2", 2, 2, [](int, int) { return 1.0; });
    // The second frame follows the first one's pixels directly, with its own header and resolution
    // line but no "#?RADIANCE" line.
    std::string two = "FRAME=1\nEXPOSURE=2\n\n-Y 2 +X 2\n";
    for (int k = 0; k < 4; k++) {
        COLR c;
        setcolr(c, 4, 4, 4);
        two.append(reinterpret_cast<const char*>(c), 4);
    }
    put(path("f.hdr"), one + two);
    _ImgReader* ir = RRopen(path("f.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    // Zero means the number of frames is not known yet. It becomes 2 only after a seek has run
    // past the last frame.
    EXPECT_EQ(ir->nframes, 0);
    EXPECT_EQ(ir->frametype, IFTtimed);
    EXPECT_EQ(RRseekFrame(ir, 1, ISMabsolute), 0) << ir->errmsg;
    EXPECT_EQ(ir->frame, 1);
    FloatImage f;
    ASSERT_TRUE(readAll(ir, f));
    // The frame's EXPOSURE=2 does not scale the pixels: stored 4 is read as 4.
    EXPECT_NEAR(f.px[0], 4.0, 0.05);
    EXPECT_EQ(RRseekFrame(ir, 2, ISMabsolute), IREtruncated);
    EXPECT_STREQ(ir->errmsg, "no more frames");
    EXPECT_EQ(ir->nframes, 2);
    // A failed seek must leave the reader usable, so going back to the first frame works, and a
    // relative step of 1 from there reaches frame 1.
    EXPECT_EQ(RRseekFrame(ir, 0, ISMabsolute), 0);
    ASSERT_TRUE(readAll(ir, f));
    EXPECT_NEAR(f.px[0], 1.0, 0.01);
    EXPECT_EQ(RRseekFrame(ir, 1, ISMrelative), 0);
    EXPECT_EQ(ir->frame, 1);
    EXPECT_EQ(RRseekFrame(nullptr, 0, ISMabsolute), IREunknown);
    RRclose(ir);

    put(path("s.hdr"), handPicture("", "-Y 1 +X 1", 1, 1, [](int, int) { return 1.0; }));
    ir = RRopen(path("s.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    // A picture without a FRAME line has a message of its own, different from running off the end
    // of a sequence.
    EXPECT_EQ(RRseekFrame(ir, 1, ISMabsolute), IREtruncated);
    EXPECT_STREQ(ir->errmsg, "single-frame picture");
    RRclose(ir);
}

TEST_F(Rad, HeaderLinesIntoInformation)
{
    _ImgInfo info = defImgInfo;
    // The return value is 1 when the line was taken into the record and 0 when it was passed over.
    // The make is filled in as LBNL although this line does not name it.
    EXPECT_EQ(RHscanHeadline("SOFTWARE= RADIANCE 5.0a lastmod\n", &info), 1);
    EXPECT_STREQ(info.version, "5.0a");
    EXPECT_STREQ(info.make, "LBNL");
    EXPECT_STREQ(info.model, "RADIANCE");
    EXPECT_EQ(info.source, IISrenderer);
    struct ViewCase {
        const char* line;
        bool valid;
        float angle;
    };
    // A missing view type counts as perspective, so "-vh 25.5" is taken. The -vth view yields no
    // angle, while the parallel view -vtl sets the flag with an angle of 0, its -vh being a width
    // and not an angle.
    const ViewCase views[] = {{"VIEW= -vtv -vh 40 -vv 30\n", true, 40},
                              {"VIEW= -vth -vh 180\n", false, 0},
                              {"VIEW= -vtl -vh 10\n", true, 0},
                              {"VIEW= -vh 25.5\n", true, 25.5f}};
    for (const auto& v : views) {
        info = defImgInfo;
        EXPECT_EQ(RHscanHeadline(v.line, &info), 1);
        EXPECT_EQ((bool)(info.flags & IIFxangle), v.valid) << v.line;
        if (v.valid) {
            EXPECT_FLOAT_EQ(info.xangle, v.angle) << v.line;
        }
    }
    info = defImgInfo;
    for (const char* ignored : {"#?RADIANCE\n", "FORMAT=32-bit_rle_rgbe\n", "EXPOSURE=2\n",
                                "BigEndian=0\n", "NCOLS=4\n", "PRIMARIES= 1 2\n"})
        EXPECT_EQ(RHscanHeadline(ignored, &info), 0) << ignored;
    // Lines that were passed over leave no trace in the flags.
    EXPECT_EQ(info.flags, 0u);
    // An unknown name with a value is kept whole as a parameter, while a line without that form,
    // like the pcomb command below, goes to the comments.
    EXPECT_EQ(RHscanHeadline("CAMERA= Foo Bar version 2\n", &info), 1);
    EXPECT_STREQ(info.params, "CAMERA= Foo Bar version 2\n");
    EXPECT_EQ(RHscanHeadline("GMT= 2020:1:2 3:04:05\n", &info), 1);
    EXPECT_TRUE(info.flags & IIFgmtdate);
    // A latitude that is not a number rejects the whole line, even though the longitude is valid.
    EXPECT_EQ(RHscanHeadline("LATLONG= nan 3\n", &info), 0);
    EXPECT_EQ(RHscanHeadline("pcomb -s 2 in.hdr\n", &info), 1);
    EXPECT_STREQ(info.comments, "pcomb -s 2 in.hdr\n");
    // With its newline the line has 1501 characters. After the 18 characters of the pcomb line it
    // fits once; a second copy would need 3020 characters in total and is refused.
    std::string longLine(1500, 'c');
    longLine += "\n";
    EXPECT_EQ(RHscanHeadline(longLine.c_str(), &info), 1);
    EXPECT_EQ(RHscanHeadline(longLine.c_str(), &info), 0); // does not fit
    // A parameter name starts with a letter and may go on with digits and underscores. Blanks may
    // surround the equals sign but not split the name, and the value must not be blank.
    EXPECT_TRUE(RHisParameter("Ab_1 = x\n"));
    EXPECT_FALSE(RHisParameter("Ab=  \n"));
    EXPECT_FALSE(RHisParameter("1A=x\n"));
    EXPECT_FALSE(RHisParameter("A B=x\n"));
    EXPECT_EQ(RHgetInfo(nullptr, &info), -1);
}

TEST_F(Rad, HostileFilesFailCleanly)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool opens; // a reader is given: refused with its reason, or reading fails
    };
    auto px = [](int, int) { return 2.0; };
    // The data is 4 rows of 40 bytes. Cutting 50 of the 160 bytes for the truncated case leaves
    // two whole rows and 30 bytes of the third.
    std::string good = handPicture("", "-Y 4 +X 10", 4, 10, px);
    std::vector<Case> cases = {
        {"no resolution", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", true},
        {"bad format", handPicture("FORMAT=32-bit_rle_abcd\n", "-Y 1 +X 1", 1, 1, px), true},
        {"zero size", handPicture("", "-Y 0 +X 10", 0, 10, px), true},
        {"huge size", handPicture("", "-Y 2000000000 +X 2000000000", 0, 0, px), true},
        {"size beyond int", handPicture("", "-Y 99999999999 +X 2", 0, 0, px), true},
        {"scanlines beyond file", handPicture("", "-Y 100000 +X 1", 1, 1, px), true},
        {"scanline too long", handPicture("", "-Y 1 +X 100000000", 1, 1, px), true},
        {"not a picture", "\x01\x02garbage", false},
        {"truncated", good.substr(0, good.size() - 50), true},
    };
    // run-length rows that overrun or announce another width
    std::string rle = "#?RADIANCE\n\n-Y 1 +X 8\n";
    // The explicit lengths keep the zero bytes in these literals. The bytes 2 2 0 8 announce a
    // run-length row of 8 pixels; 0x8a then asks for a run of 0x8a - 128 = 10 values, two more
    // than the row holds.
    rle += std::string("\x02\x02\x00\x08", 4) + std::string("\x8a\x05", 2);
    cases.push_back({"run past row", rle, true});
    std::string width = "#?RADIANCE\n\n-Y 1 +X 8\n" + std::string("\x02\x02\x00\x09", 4);
    cases.push_back({"width mismatch", width, true});
    for (const auto& c : cases) {
        put(path("h.hdr"), c.bytes);
        _ImgReader* ir = RRopen(path("h.hdr").c_str());
        if (!c.opens) {
            EXPECT_EQ(ir, nullptr) << c.name;
            if (ir)
                RRclose(ir);
            continue;
        }
        ASSERT_NE(ir, nullptr) << c.name;
        // No error on opening means the header passed, so the fault has to surface while reading
        // pixels.
        if (ir->errcode == 0) {
            FloatImage f;
            EXPECT_FALSE(readAll(ir, f)) << c.name;
            // a failed read that allocated gives its buffer back
            _ImgReadBuf rb = readBuf(ir->cs, 0, ir->xres, ir->yres - 1, ir->yres);
            // The last row is requested because a truncated file can still deliver its first ones.
            EXPECT_NE(RRreadRec(ir, &rb), 0) << c.name;
            EXPECT_EQ(rb.buf, nullptr) << c.name;
        }
        // Holds for both paths: a refusal on opening and a failed read each leave their reason in
        // errcode, and the reader must still be closed.
        EXPECT_NE(ir->errcode, 0) << c.name;
        RRclose(ir);
    }
    EXPECT_EQ(RRopen(nullptr), nullptr);
    EXPECT_EQ(RRopen(""), nullptr);
    EXPECT_EQ(RRopen(path("missing.hdr").c_str()), nullptr);
}

// The older scanline form: one pixel, then repeat markers to the end.
std::string repeatPicture(int nscan, int len)
{
    std::string s = "#?RADIANCE\n\n-Y " + std::to_string(nscan) + " +X " +
                    std::to_string(len) + "\n";
    for (int i = 0; i < nscan; i++) {
        COLR c;
        // Red differs from row to row, so a row decoded from the wrong place in the file shows up.
        setcolr(c, 0.5 + i, 0.25, 2.0);
        s.append(reinterpret_cast<const char*>(c), 4);
        // Successive markers weigh their counts by 1, 256 and 65536. The first two repeat 65535
        // pixels, so a row of 100000 needs the third, which claims far more than is left.
        for (int k = 0; k < 3; k++) // 255 + 255 * 256 + 255 * 65536 repeats
            s += std::string("\x01\x01\x01\xff", 4);
    }
    return s;
}

TEST_F(Rad, WideRepeatRowsRead)
{
    put(path("w.hdr"), repeatPicture(3, 100000));
    _ImgReader* ir = RRopen(path("w.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    FloatImage f;
    ASSERT_TRUE(readAll(ir, f));
    // Row 2 comes out right only if the surplus repeats end with their row and the next row starts
    // after the third marker.
    for (int y : {0, 2})
        for (int x : {0, 77777, 99999}) {
            EXPECT_NEAR(f.at(x, y)[0], 0.5 + y, 0.02) << x << "," << y;
            EXPECT_NEAR(f.at(x, y)[2], 2.0, 0.02);
        }
    // The scanline buffer has grown to the row's width and no further, although the markers
    // announced millions of pixels.
    EXPECT_EQ(static_cast<RRreader*>(ir)->scanCap, 100000);
    RRclose(ir);
}

// In a child process with 48 MB of address space to spare: opens the
// picture and reads its first scanline as float and as 8-bit; exits 0 when
// both reads fail cleanly.
void readWithLittleMemory(const std::string& file)
{
    // Exit codes tell the failures apart: 3 when the limit could not be set, 4 when the file did
    // not open, 1 when a read behaved wrongly.
    if (!memlimit::limitAddressSpace((size_t)48 << 20))
        _exit(3);
    _ImgReader* ir = RRopen(file.c_str());
    if (ir == nullptr)
        _exit(4);
    _ImgReadBuf rb = readBuf(ir->cs, 0, ir->xres, 0, 1);
    const int floatErr = RRreadRec(ir, &rb);
    // The expected error is truncation: the data must run out before the reader tries to claim
    // memory for the full row, and no buffer may be handed back.
    const bool floatClean = floatErr == IREtruncated && rb.buf == nullptr;
    rb = readBuf(ICS_sRGB, 0, ir->xres, 0, 1);
    rb.cs.dtype = IDTubyte;
    const int byteErr = RRreadRec(ir, &rb);
    // The parent matches this text against "unexpected EOF". _exit does not flush stdio, so it is
    // flushed by hand.
    std::fprintf(stderr, "%s\n", ir->errmsg);
    std::fflush(stderr);
    // The buffer may grow with the data found, not with the width announced: at most 65536 pixels
    // here, against 16777216 in the header.
    const bool small = static_cast<RRreader*>(ir)->scanCap <= 1 << 16;
    _exit(floatClean && byteErr != 0 && rb.buf == nullptr && small ? 0 : 1);
}

TEST_F(Rad, LongScanlineOverLittleDataFailsWithoutClaimingIt)
{
    // The longest scanline the reader takes (2^24 pixels, 192 MB as float)
    // with three pixels of data.
    std::string s = "#?RADIANCE\n\n-Y 1 +X 16777216\n";
    // None of the three pixels looks like a run-length mark or a repeat marker, so they are read
    // as plain pixels and then the file ends.
    s += std::string("\x10\x20\x30\x81\x11\x21\x31\x81\x12\x22\x32\x81", 12);
    put(path("long.hdr"), s);
    // EXPECT_EXIT runs the call in a child process, so the memory limit does not reach the other
    // tests.
    EXPECT_EXIT(readWithLittleMemory(path("long.hdr")), ::testing::ExitedWithCode(0),
                "unexpected EOF");
}

// Pictures we write open in ImageMagick (HDRI build) with the same pixels
// and orientation; pictures it writes open in ours.
TEST_F(Rad, ImageMagickInterop)
{
    const char* im6 = "convert-im6.q16hdri";
    ASSERT_TRUE(bvtest::RequireTool(im6, "imagemagick-6.q16hdri"));
    const int w = 53, h = 17;
    FloatImage src = pattern(w, h);
    _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
    ASSERT_GT(RadWriteImage(path("ours.hdr").c_str(), &wb), 0);
    // Going through PFM gives ImageMagick's view of the pixels as floats, with the byte order
    // fixed to little-endian.
    ASSERT_EQ(bvtest::RunTool({im6, path("ours.hdr"), "-endian", "LSB", path("ours.pfm")}), 0);
    FloatImage theirs;
    ASSERT_TRUE(readPFM(path("ours.pfm"), theirs));
    ASSERT_EQ(theirs.w, w);
    ASSERT_EQ(theirs.h, h);
    EXPECT_LT(worstPixelRelative(theirs, src), 1.0 / 100);

    ASSERT_TRUE(writePFM(path("src.pfm"), src));
    // The other direction: ImageMagick writes the Radiance file and our reader must return the
    // source pixels.
    ASSERT_EQ(bvtest::RunTool({im6, path("src.pfm"), path("im.hdr")}), 0);
    _ImgReader* ir = RRopen(path("im.hdr").c_str());
    ASSERT_NE(ir, nullptr);
    FloatImage back;
    ASSERT_TRUE(readAll(ir, back));
    EXPECT_LT(worstPixelRelative(back, src), 1.0 / 100);
    RRclose(ir);
}

TEST_F(Rad, EightBitRequestsAreToneMapped)
{
    const int w = 64, h = 24;
    FloatImage src = pattern(w, h);
    // Orientation 1 is stored by rows and 6 by columns, so tone mapping is tried on both scanline
    // layouts.
    for (int orient : {1, 6}) {
        _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
        wb.info.flags = IIForient;
        wb.info.orient = orient;
        ASSERT_GT(RadWriteImage(path("t.hdr").c_str(), &wb), 0);
        _ImgReader* ir = RRopen(path("t.hdr").c_str());
        ASSERT_NE(ir, nullptr);
        for (int s : {1, 2}) {
            const int ow = ir->xres / s, oh = ir->yres / s;
            std::vector<uchar> out((size_t)3 * ow * oh);
            // The rectangle is trimmed to a multiple of s, so the output is exactly ow by oh
            // pixels and fits the buffer.
            _ImgReadBuf rb = readBuf(ICS_sRGB, 0, ow * s, 0, oh * s, s);
            rb.buf = out.data();
            ASSERT_EQ(RRreadRec(ir, &rb), 0) << ir->errmsg;
            ASSERT_EQ(rb.buf, out.data());
            EXPECT_EQ(rb.cs.dtype, IDTubyte);
            // brightness grows along the pattern's x axis
            const uchar* first = &out[0];
            // Upright, the pattern's x axis runs to the right for orientation 1 and downwards for
            // 6. Its far end is therefore the last pixel of the first row or the first pixel of
            // the last row.
            const uchar* last = &out[3 * ((size_t)(orient == 1 ? ow - 1 : (oh - 1) * ow))];
            EXPECT_LT(first[1] + 20, last[1]) << orient << " s=" << s;
        }
        // native float reads still work after a tone-mapped one
        FloatImage back;
        ASSERT_TRUE(readAll(ir, back));
        EXPECT_EQ(back.chans, 3);
        // new display parameters drop the mapping; the next 8-bit read builds one
        RRtoneMapping(ir, 100, 200, 1);
        std::vector<uchar> row((size_t)3 * ir->xres);
        _ImgReadBuf rb = readBuf(ICS_sRGB, 0, ir->xres, 0, 1);
        rb.buf = row.data();
        EXPECT_EQ(RRreadRec(ir, &rb), 0);
        // a logarithmic 8-bit request is not tone-mapped: the native space comes back
        _ImgColorSpace logcs = ICS_sRGB;
        logcs.logorig = 1;
        RRtoneMapping(ir, 32, 100, 0);
        rb = readBuf(logcs, 0, ir->xres, 0, 1);
        ASSERT_EQ(RRreadRec(ir, &rb), 0);
        // No buffer was supplied, so the reader allocates one for its native float pixels. The
        // caller must look at the returned dtype before using it.
        EXPECT_EQ(rb.cs.dtype, IDTfloat);
        free(rb.buf);
        RRclose(ir);
    }
}

TEST_F(Rad, OpensThroughRegistryBySuffix)
{
    PaddIReaderI(&IRInterfaceRad);
    FloatImage src = pattern(12, 5);
    _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
    // The same picture is written under four suffixes, one of them in capitals, and each must lead
    // to this reader.
    for (const char* name : {"a.hdr", "b.PIC", "c.xyze", "d.rgbe"}) {
        ASSERT_GT(RadWriteImage(path(name).c_str(), &wb), 0);
        _ImgReader* ir = PopenImageF(path(name).c_str(), 1, nullptr);
        ASSERT_NE(ir, nullptr) << name;
        EXPECT_EQ(ir->ri, &IRInterfaceRad);
        ir->ri->close(ir);
    }
    // a file of another kind under the suffix is left to other readers
    put(path("e.hdr"), "not a picture at all");
    EXPECT_EQ(PopenImageF(path("e.hdr").c_str(), 1, nullptr), nullptr);
}
