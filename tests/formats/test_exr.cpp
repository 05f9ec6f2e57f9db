/*
 * Exercises the OpenEXR reader and writer against each other, against the OpenEXR library and
 * against command-line tools. Pictures come either from pattern through ExrWriteImage, or from
 * libraryFile, which bypasses the writer so that an error shared by both sides cannot hide. They
 * are then opened with ERopen, fetched through readAll or ERreadRec, and compared with values
 * rounded to half precision. A reader that was returned must be closed with ERclose even when its
 * errcode is set, since an unsupported file also yields a reader that carries the message.
 */
#include <gtest/gtest.h>

#include <ImfChromaticitiesAttribute.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "rad_test_util.h"
#include "readexr.h"
#include "writeexr.h"

using namespace radtest;
using namespace bmptest;

namespace {

class Exr : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir + "/" + name; }
    bvtest::TempDir tmp;
    // Members are initialised in declaration order, so tmp has to stay above dir, which is filled
    // from it.
    std::string dir = tmp.path();
};

// Writes a file straight through the library.
template <class F>
void libraryFile(const std::string& p, int w, int h, Imf::RgbaChannels ch, F pixel,
                 Imf::LineOrder order = Imf::INCREASING_Y,
                 Imf::Compression comp = Imf::PIZ_COMPRESSION,
                 void (*edit)(Imf::Header&) = nullptr)
{
    Imf::Header hdr(w, h, 1.f, Imath::V2f(0, 0), 1.f, order, comp);
    // The edit has to come before the output file is constructed, because the constructor writes
    // the header to disk.
    if (edit)
        edit(hdr);
    std::vector<Imf::Rgba> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[(size_t)y * w + x] = pixel(x, y);
    Imf::RgbaOutputFile out(p.c_str(), hdr, ch);
    // These strides count Rgba pixels, not bytes: 1 to the next column and w to the next row. The
    // buffer is indexed by y whatever the line order, so px stays top row first even for
    // DECREASING_Y. The file is completed when out is destroyed on return.
    out.setFrameBuffer(px.data(), 1, (size_t)w);
    out.writePixels(h);
}

// Red depends on x alone, green on y alone and blue on both, so a swapped channel or a wrong row
// shows up. Imf::Rgba stores halves, so values taken from here are already rounded as the file
// holds them and can be compared exactly.
Imf::Rgba gradient(int x, int y)
{
    return Imf::Rgba(0.01f * (x + 1), 0.5f + 0.01f * y, 2.f + x * y * 0.001f, 1.f);
}

// The checks here do not stop the calling test, and the result may be null or a reader with an
// error set. A caller that needs a working reader has to assert that itself, and it must close
// what it gets.
_ImgReader* openOk(const std::string& p)
{
    _ImgReader* ir = ERopen(p.c_str());
    EXPECT_NE(ir, nullptr);
    if (ir) {
        EXPECT_EQ(ir->errcode, 0) << ir->errmsg;
    }
    return ir;
}

// Gives the value a float has after being stored as a half and widened again, which lets round
// trips be compared with equality: 0.3 becomes about 0.300049.
float halfRound(float v)
{
    return (float)half(v);
}

} // namespace

TEST_F(Exr, WriterEncodings)
{
    EXPECT_STREQ(ExrSupportedCS(&ICS_RGB709, 90), "EXR PIZ RGB");
    // XYZ is reported as RGB because the writer converts it to RGB before storing. The second
    // argument differs between these calls, yet the compression named is PIZ for each accepted
    // space.
    EXPECT_STREQ(ExrSupportedCS(&ICS_XYZ, -1), "EXR PIZ RGB");
    EXPECT_STREQ(ExrSupportedCS(&ICS_Y, 100), "EXR PIZ Luminance");
    EXPECT_EQ(ExrSupportedCS(&ICS_sRGB, 90), nullptr);
    EXPECT_EQ(ExrSupportedCS(&ICS_RGB709dB, 90), nullptr);
    // Only the format differs from the accepted ICS_RGB709, so a refusal can come from nothing but
    // the fourth component.
    _ImgColorSpace rgba = ICS_RGB709;
    rgba.format = IPFrgba;
    EXPECT_EQ(ExrSupportedCS(&rgba, 90), nullptr);
    EXPECT_STREQ(IWInterfaceEXR.suffix, "exr");
}

TEST_F(Exr, RgbRoundTripWithAttributes)
{
    FloatImage src = pattern(61, 23);
    _ImgColorSpace adobe = ICS_RGB98Adobe;
    _ImgWriteBuf wb = writeBuf(src, &adobe);
    // A field of info counts only when its flag is set here, so a value added below needs its flag
    // too. ScreenWindowWidthFromViewAngle shows the effect of leaving one out.
    wb.info.flags = IIFcapdate | IIFlatlong | IIFstonits | IIFxdensity | IIFexptime |
                    IIFaperture | IIFasa | IIFfocus | IIFview | IIFowner | IIFcomments |
                    IIFxangle | IIFcrop;
    strcpy(wb.info.capdate, "2021:05:06 07:08:09");
    wb.info.latitude = 12.5f;
    wb.info.longitude = -3.25f;
    wb.info.stonits = 250;
    wb.info.xdensity = 300;
    wb.info.exptime = 0.01f;
    wb.info.aperture = 5.6f;
    wb.info.asa = 400;
    wb.info.focus = 3;
    strcpy(wb.info.view, "-vtv -vh 45");
    strcpy(wb.info.owner, "Ann Example");
    strcpy(wb.info.comments, "a test\nwith two lines");
    wb.info.xangle = 90;
    // The order is xleft, xright, ytop, ybottom, as the checks after reading confirm, not two
    // corner points.
    wb.info.crop = {10, 50, 2, 20};
    // The return value is the size of the finished file in bytes, and 0 means failure.
    long n = ExrWriteImage(path("a.exr").c_str(), &wb);
    ASSERT_GT(n, 0);
    EXPECT_EQ(n, (long)readFile(path("a.exr")).size());

    _ImgReader* ir = openOk(path("a.exr"));
    ASSERT_NE(ir, nullptr);
    EXPECT_STREQ(ir->description, "PIZ RGB");
    EXPECT_EQ(ir->xres, 61);
    EXPECT_EQ(ir->yres, 23);
    EXPECT_TRUE(PmatchColorSpace(&ir->cs, &adobe, PICMall));
    FloatImage back;
    ASSERT_TRUE(readAll(ir, back)) << ir->errmsg;
    for (size_t i = 0; i < src.px.size(); i++)
        ASSERT_EQ(back.px[i], halfRound(src.px[i])) << i;
    _ImgInfo info;
    ASSERT_EQ(ERgetInfo(ir, &info), 0);
    EXPECT_STREQ(info.capdate, "2021:05:06 07:08:09");
    EXPECT_TRUE(info.flags & IIFcapdate);
    EXPECT_FLOAT_EQ(info.latitude, 12.5f);
    EXPECT_FLOAT_EQ(info.stonits, 250.f);
    EXPECT_FLOAT_EQ(info.xdensity, 300.f);
    EXPECT_FLOAT_EQ(info.exptime, 0.01f);
    EXPECT_FLOAT_EQ(info.aperture, 5.6f);
    EXPECT_FLOAT_EQ(info.asa, 400.f);
    EXPECT_FLOAT_EQ(info.focus, 3.f);
    EXPECT_STREQ(info.view, "-vtv -vh 45");
    EXPECT_STREQ(info.owner, "Ann Example");
    EXPECT_STREQ(info.comments, "a test\nwith two lines");
    // The angle is recovered from the screen window width through an arc tangent, so it is
    // compared with a tolerance while the plain attributes are not.
    EXPECT_NEAR(info.xangle, 90.f, 1e-3);
    ASSERT_TRUE(info.flags & IIFcrop);
    EXPECT_EQ(info.crop.xleft, 10);
    EXPECT_EQ(info.crop.xright, 50);
    EXPECT_EQ(info.crop.ytop, 2);
    EXPECT_EQ(info.crop.ybottom, 20);
    ERclose(ir);
    // The library's thread pool is shared by the whole process, so a count raised by the reader or
    // writer would outlast this test.
    EXPECT_EQ(Imf::globalThreadCount(), 0);
}

TEST_F(Exr, ScreenWindowWidthFromViewAngle)
{
    FloatImage src = pattern(8, 8);
    _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
    wb.info.flags = IIFxangle;
    wb.info.xangle = 45;
    ASSERT_GT(ExrWriteImage(path("v.exr").c_str(), &wb), 0);
    Imf::RgbaInputFile in(path("v.exr").c_str());
    // At unit distance the window width is 2 tan(angle / 2), and 2 tan(22.5 degrees) is 0.8284271.
    EXPECT_NEAR(in.screenWindowWidth(), 0.8284271, 1e-6);
    EXPECT_EQ(in.displayWindow(), in.dataWindow());
    // xangle still holds 45, but with its flag cleared the writer has to ignore it and use a width
    // of 1. The reader reports an angle all the same, worked out from that width.
    wb.info.flags = 0;
    ASSERT_GT(ExrWriteImage(path("w.exr").c_str(), &wb), 0);
    Imf::RgbaInputFile in2(path("w.exr").c_str());
    EXPECT_FLOAT_EQ(in2.screenWindowWidth(), 1.f);
    _ImgReader* ir = openOk(path("w.exr"));
    _ImgInfo info;
    ASSERT_EQ(ERgetInfo(ir, &info), 0);
    EXPECT_FALSE(info.flags & IIFcrop);
    EXPECT_NEAR(info.xangle, 53.130102, 1e-3); // 2 atan(1/2)
    ERclose(ir);
}

TEST_F(Exr, XyzIsWrittenAsRec709AndGreyAsGreen)
{
    FloatImage white;
    white.w = 4;
    white.h = 2;
    // 24 floats are 4 by 2 pixels of three components, all 1, which is equal-energy white in XYZ.
    // It has to come back as RGB 1, 1, 1, so the conversion must map that white onto the RGB
    // white.
    white.px.assign(24, 1.f);
    _ImgWriteBuf wb = writeBuf(white, &ICS_XYZ);
    ASSERT_GT(ExrWriteImage(path("x.exr").c_str(), &wb), 0);
    {
        Imf::RgbaInputFile in(path("x.exr").c_str());
        // OpenEXR takes Rec. 709 primaries when the chromaticities attribute is absent, so leaving
        // it out still describes the converted pixels correctly.
        EXPECT_FALSE(Imf::hasChromaticities(in.header()));
    }
    _ImgReader* ir = openOk(path("x.exr"));
    FloatImage back;
    ASSERT_TRUE(readAll(ir, back));
    for (float v : back.px)
        EXPECT_NEAR(v, 1.f, 2e-3);
    ERclose(ir);

    FloatImage grey = pattern(9, 5, 1);
    wb = writeBuf(grey, &ICS_Y);
    ASSERT_GT(ExrWriteImage(path("g.exr").c_str(), &wb), 0);
    ir = openOk(path("g.exr"));
    // The writer puts grey into a lone G channel, and the reader must treat that as a
    // one-component picture rather than as incomplete RGB.
    EXPECT_STREQ(ir->description, "PIZ Green");
    EXPECT_EQ(ir->cs.format, IPFgray);
    EXPECT_EQ(ir->cs.dtype, IDTfloat);
    // a one-channel space keeps its white first, nothing else
    EXPECT_FLOAT_EQ(ir->cs.chromaticities[0][0], 0.3127f);
    EXPECT_FLOAT_EQ(ir->cs.chromaticities[0][1], 0.329f);
    EXPECT_EQ(ir->cs.chromaticities[1][0], 0.f);
    ASSERT_TRUE(readAll(ir, back));
    for (size_t i = 0; i < grey.px.size(); i++)
        ASSERT_EQ(back.px[i], halfRound(grey.px[i]));
    ERclose(ir);
}

TEST_F(Exr, WriterRefusesWithoutCreatingAFile)
{
    FloatImage src = pattern(4, 4);
    _ImgWriteBuf wb = writeBuf(src, &ICS_sRGB);
    EXPECT_EQ(ExrWriteImage(path("n.exr").c_str(), &wb), 0);
    _ImgColorSpace rgba = ICS_RGB709;
    rgba.format = IPFrgba;
    wb = writeBuf(pattern(4, 4, 4), &rgba);
    EXPECT_EQ(ExrWriteImage(path("n.exr").c_str(), &wb), 0);
    // Both unsupported colour spaces above must be turned down before the output is opened, or an
    // empty n.exr would be left behind.
    EXPECT_FALSE(fopen(path("n.exr").c_str(), "rb"));
    // From here on the colour space is a supported one, so each failure below is caused by the
    // path or the null buffer.
    wb = writeBuf(src, &ICS_RGB709);
    EXPECT_EQ(ExrWriteImage(nullptr, &wb), 0);
    EXPECT_EQ(ExrWriteImage("", &wb), 0);
    EXPECT_EQ(ExrWriteImage(path("n.exr").c_str(), nullptr), 0);
    EXPECT_EQ(ExrWriteImage((dir + "/no/such.exr").c_str(), &wb), 0);
    // On Linux this device opens normally but fails every write for lack of space, so the error
    // appears only once data is written and must still turn into a 0 result.
    EXPECT_EQ(ExrWriteImage("/dev/full", &wb), 0);
}

TEST_F(Exr, WideImageAndNegativeRowStep)
{
    FloatImage src = pattern(5000, 3);
    _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
    // bottom-up view: first row pointer at the last row, negative step
    wb.img = reinterpret_cast<const uchar*>(src.at(0, 2));
    wb.rowsize = -wb.rowsize;
    long n = ExrWriteImage(path("wide.exr").c_str(), &wb);
    ASSERT_GT(n, 0);
    EXPECT_EQ(n, (long)readFile(path("wide.exr")).size());
    _ImgReader* ir = openOk(path("wide.exr"));
    FloatImage back;
    ASSERT_TRUE(readAll(ir, back));
    // The writer started at source row 2 and stepped upwards, so row 0 of the file is source row 2
    // and row 2 is source row 0.
    EXPECT_EQ(back.at(4999, 0)[2], halfRound(src.at(4999, 2)[2]));
    EXPECT_EQ(back.at(0, 2)[0], halfRound(src.at(0, 0)[0]));
    ERclose(ir);
}

// Compressed rows come many to a chunk, so a tall, flat picture has
// far fewer chunk offsets than rows.
TEST_F(Exr, TallFlatCompressedImagesOpen)
{
    const int h = 6000;
    auto flat = [](int, int) { return Imf::Rgba(0.75f, 0.75f, 0.75f, 1.f); };
    // ZIP packs 16 rows into a chunk and PIZ 32, so 6000 rows need only 375 or 188 offsets of 8
    // bytes. A size check that assumed one offset per row would demand 48000 bytes and reject
    // these valid files.
    for (Imf::Compression comp : {Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION}) {
        libraryFile(path("tall.exr"), 4, h, Imf::WRITE_RGB, flat, Imf::INCREASING_Y, comp);
        // fewer bytes than one offset per row would take
        ASSERT_LT(readFile(path("tall.exr")).size(), (size_t)h * 8) << comp;
        _ImgReader* ir = openOk(path("tall.exr"));
        if (!ir)
            continue;
        FloatImage back;
        ASSERT_TRUE(readAll(ir, back)) << comp;
        EXPECT_EQ(back.at(3, h - 1)[1], 0.75f) << comp;
        ERclose(ir);
    }
}

TEST_F(Exr, ChannelSetsAndLineOrders)
{
    libraryFile(path("rgba.exr"), 3, 1, Imf::WRITE_RGBA, [](int x, int) {
        return x == 0 ? Imf::Rgba(0.5f, 0.25f, 0.f, 0.5f) : Imf::Rgba(0.3f, 0.2f, 0.1f, 0.f);
    });
    _ImgReader* ir = openOk(path("rgba.exr"));
    EXPECT_STREQ(ir->description, "PIZ RGBA");
    FloatImage back;
    ASSERT_TRUE(readAll(ir, back));
    // Colour is stored multiplied by alpha and the reader divides it out: 0.5 / 0.5 gives 1 and
    // 0.25 / 0.5 gives 0.5. The result has three components per pixel, so px[3] is the red of the
    // second pixel.
    EXPECT_FLOAT_EQ(back.px[0], 1.f);
    EXPECT_FLOAT_EQ(back.px[1], 0.5f);
    EXPECT_FLOAT_EQ(back.px[2], 0.f);
    EXPECT_FLOAT_EQ(back.px[3], halfRound(0.3f)); // alpha 0 keeps its colour
    ERclose(ir);

    libraryFile(path("y.exr"), 4, 2, Imf::WRITE_Y, [](int x, int) {
        return Imf::Rgba(0.25f * x, 0.25f * x, 0.25f * x, 1);
    });
    ir = openOk(path("y.exr"));
    EXPECT_STREQ(ir->description, "PIZ Luminance");
    EXPECT_EQ(ir->cs.format, IPFgray);
    ASSERT_TRUE(readAll(ir, back));
    // The library computes luminance as a weighted sum of red, green and blue, so the 0.75 of the
    // fourth pixel is matched with a tolerance.
    EXPECT_NEAR(back.px[3], 0.75f, 1e-3);
    ERclose(ir);

    libraryFile(path("a.exr"), 2, 2, Imf::WRITE_A, [](int x, int y) {
        return Imf::Rgba(0, 0, 0, 0.25f * (x + 2 * y));
    });
    ir = openOk(path("a.exr"));
    EXPECT_EQ(ir->cs.format, IPFalpha);
    ASSERT_TRUE(readAll(ir, back));
    // Index 3 is the pixel at x = 1, y = 1, whose alpha was written as 0.25 * (1 + 2).
    EXPECT_FLOAT_EQ(back.px[3], 0.75f);
    ERclose(ir);

    libraryFile(path("yc.exr"), 4, 4, Imf::WRITE_YC, gradient);
    ir = ERopen(path("yc.exr").c_str());
    ASSERT_NE(ir, nullptr);
    // An unsupported channel set still gives a reader, so that the caller can see the reason in
    // errmsg. That is why ERopen is called directly here: openOk would report the error code as a
    // failure.
    EXPECT_EQ(ir->errcode, IREunsupported);
    EXPECT_STREQ(ir->errmsg, "luminance and chroma channels (Y, RY, BY)");
    ERclose(ir);
    libraryFile(path("yca.exr"), 4, 4, Imf::WRITE_YCA, gradient);
    ir = ERopen(path("yca.exr").c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_STREQ(ir->errmsg, "luminance and chroma channels (Y, RY, BY)");
    ERclose(ir);
    libraryFile(path("ya.exr"), 4, 4, Imf::WRITE_YA, gradient);
    ir = ERopen(path("ya.exr").c_str());
    ASSERT_NE(ir, nullptr);
    EXPECT_STREQ(ir->errmsg, "luminance with alpha (Y, A)");
    ERclose(ir);

    // bottom-to-top and 16-line strips read the same pixels, top row first
    for (auto comp : {Imf::PIZ_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::NO_COMPRESSION})
        for (auto order : {Imf::INCREASING_Y, Imf::DECREASING_Y}) {
            libraryFile(path("o.exr"), 13, 37, Imf::WRITE_RGB, gradient, order, comp);
            ir = openOk(path("o.exr"));
            // In a bottom-up file the first record is not the top row, and firstrec must say so.
            // Code that assumes reading starts at row 0 would place the rows wrongly.
            if (order == Imf::DECREASING_Y) {
                EXPECT_GT(ir->firstrec.ytop, 0);
            }
            ASSERT_TRUE(readAll(ir, back));
            for (int y = 0; y < 37; y++)
                for (int x = 0; x < 13; x++)
                    ASSERT_EQ(back.at(x, y)[1], (float)gradient(x, y).g) << comp << order;
            // subsampled reads take every s-th pixel of the right row
            const int s = 3;
            // Whole steps only: 13 / 3 gives 4 columns and 36 / 3 gives 12 rows, with three floats
            // for each pixel.
            std::vector<float> sub((size_t)3 * (13 / s) * (36 / s));
            _ImgReadBuf rb = readBuf(ir->cs, 0, 13, 0, 37, s);
            rb.buf = reinterpret_cast<uchar*>(sub.data());
            ASSERT_EQ(ERreadRec(ir, &rb), 0);
            // With bottom-up order the top output row is expected from the last row of its group
            // of three, so row 2 with green near 0.52 instead of row 0 with 0.5.
            const int y0 = order == Imf::INCREASING_Y ? 0 : s - 1;
            EXPECT_EQ(sub[1], (float)gradient(0, y0).g);
            ERclose(ir);
        }
}

// A file whose channels lie in named layers only, as an image editor's
// layers ("Livello 1.R", ...): refused with the layer named; red and green
// alone are named as what they are not.
TEST_F(Exr, ChannelsOfNamedLayersOnlyAreNamed)
{
    const struct {
        std::vector<std::string> names;
        const char* text;
    } cases[] = {
        {{"Livello 1.R", "Livello 1.G", "Livello 1.B"},
         "channels only in a named layer ('Livello 1'), none in the unnamed one"},
        {{"R", "G"}, "channels that make no RGB, luminance or alpha picture (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Imf::Header h(4, 2);
        for (const std::string& n : c.names)
            h.channels().insert(n, Imf::Channel(Imf::HALF));
        // One 4 by 2 buffer serves every channel, since only the channel names matter here. Unlike
        // the strides in libraryFile, those of a Slice count bytes.
        std::vector<half> px(8, half(0.5f));
        Imf::FrameBuffer fb;
        for (const std::string& n : c.names)
            fb.insert(n, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(px.data()), sizeof(half), 4 * sizeof(half)));
        {
            // The inner scope matters: the destructor of out fills in the chunk offsets and closes
            // the file, which has to happen before ERopen looks at it.
            Imf::OutputFile out(path("l.exr").c_str(), h);
            out.setFrameBuffer(fb);
            out.writePixels(2);
        }
        _ImgReader* ir = ERopen(path("l.exr").c_str());
        ASSERT_NE(ir, nullptr);
        EXPECT_EQ(ir->errcode, IREunsupported);
        EXPECT_STREQ(ir->errmsg, c.text);
        ERclose(ir);
    }
}

TEST_F(Exr, ReadRequests)
{
    libraryFile(path("r.exr"), 10, 6, Imf::WRITE_RGB, gradient);
    _ImgReader* ir = openOk(path("r.exr"));
    // Right and bottom edges are exclusive, and the picture is 10 by 6. The four rectangles run
    // past the right edge, start left of column 0, run past the bottom, and have no width.
    const _ImgRect bad[] = {{0, 11, 0, 1}, {-1, 3, 0, 1}, {0, 3, 5, 7}, {3, 3, 0, 1}};
    for (const auto& r : bad) {
        _ImgReadBuf rb = readBuf(ir->cs, r.xleft, r.xright, r.ytop, r.ybottom);
        EXPECT_EQ(ERreadRec(ir, &rb), IREunknown);
        EXPECT_STREQ(ir->errmsg, "bogus requested image rectangle");
    }
    EXPECT_EQ(ERreadRec(ir, nullptr), IREunknown);
    EXPECT_STREQ(ir->errmsg, "EXR reader routine failure");
    // the reader allocates one full-width row
    _ImgReadBuf rb = readBuf(ICS_Y, 2, 5, 3, 6);
    // The request is rewritten to describe what was delivered: the grey 3 by 3 area becomes one
    // RGB row covering columns 0 to 10 and rows 3 to 4. Callers must therefore read cs and rect
    // again after the call instead of relying on what they asked for.
    ASSERT_EQ(ERreadRec(ir, &rb), 0);
    EXPECT_EQ(rb.cs.format, IPFrgb);
    EXPECT_EQ(rb.rect.xright, 10);
    EXPECT_EQ(rb.rect.ybottom, 4);
    EXPECT_EQ(reinterpret_cast<float*>(rb.buf)[3 * 9 + 1], (float)gradient(9, 3).g);
    // A buffer the reader allocated belongs to the caller, and ERclose comes too late to be relied
    // on for it.
    free(rb.buf);
    ERclose(ir);
}

TEST_F(Exr, EightBitRequestsAreToneMapped)
{
    libraryFile(path("t.exr"), 64, 16, Imf::WRITE_RGB, [](int x, int) {
        // Values run from 0.01 at x = 0 to about 87 at x = 63, nearly four powers of ten, which is
        // far more than a plain scaling to 8 bits could keep apart.
        float v = std::pow(10.f, x / 16.f - 2);
        return Imf::Rgba(v, v, v, 1);
    });
    _ImgReader* ir = openOk(path("t.exr"));
    std::vector<uchar> out(64 * 16 * 3);
    _ImgReadBuf rb = readBuf(ICS_sRGB, 0, 64, 0, 16);
    rb.buf = out.data();
    ASSERT_EQ(ERreadRec(ir, &rb), 0) << ir->errmsg;
    EXPECT_EQ(rb.cs.dtype, IDTubyte);
    EXPECT_LT(out[1] + 50, out[3 * 63 + 1]);
    FloatImage back;
    // A float read after the 8-bit one checks that tone mapping leaves the reader able to deliver
    // the picture again.
    ASSERT_TRUE(readAll(ir, back));
    EXPECT_EQ(back.chans, 3);
    // without sampToNits the mapping takes 100 cd/m2 a unit, and hostile
    // values are ignored
    for (float nits : {100.f, NAN, -5.f, INFINITY}) {
        // The edit parameter is a plain function pointer, so the lambda cannot capture nits. A
        // static variable can be used without capture, and it is assigned separately because its
        // initialiser would run only once.
        static float current;
        current = nits;
        libraryFile(path("n.exr"), 64, 16, Imf::WRITE_RGB,
                    [](int x, int) {
                        float v = std::pow(10.f, x / 16.f - 2);
                        return Imf::Rgba(v, v, v, 1);
                    },
                    Imf::INCREASING_Y, Imf::PIZ_COMPRESSION,
                    [](Imf::Header& h) { h.insert("sampToNits", Imf::FloatAttribute(current)); });
        _ImgReader* n = openOk(path("n.exr"));
        std::vector<uchar> o2(out.size());
        _ImgReadBuf r2 = readBuf(ICS_sRGB, 0, 64, 0, 16);
        r2.buf = o2.data();
        ASSERT_EQ(ERreadRec(n, &r2), 0);
        // The first value equals the default and the other three have to be ignored, so all four
        // files must give the same bytes as the one without the attribute.
        EXPECT_EQ(o2, out) << nits;
        ERclose(n);
    }
    // grey files give grey 8-bit pixels
    libraryFile(path("gy.exr"), 8, 4, Imf::WRITE_Y, [](int x, int) {
        return Imf::Rgba(0.1f * (x + 1), 0.1f * (x + 1), 0.1f * (x + 1), 1);
    });
    ERclose(ir);
    ir = openOk(path("gy.exr"));
    std::vector<uchar> grey(32);
    rb = readBuf(ICS_Y8, 0, 8, 0, 4);
    rb.buf = grey.data();
    ASSERT_EQ(ERreadRec(ir, &rb), 0) << ir->errmsg;
    EXPECT_EQ(rb.cs.format, IPFgray);
    EXPECT_LT(grey[0], grey[7]);
    // Changing the mapping on an open reader must not break later reads. Only success is checked,
    // as the buffer and request from the previous call are used again.
    ERtoneMapping(ir, 100, 500, 1);
    ASSERT_EQ(ERreadRec(ir, &rb), 0);
    ERclose(ir);
}

TEST_F(Exr, DegenerateChromaticitiesFallBack)
{
    libraryFile(path("c.exr"), 2, 2, Imf::WRITE_RGB, gradient, Imf::INCREASING_Y,
                Imf::PIZ_COMPRESSION, [](Imf::Header& h) {
                    // All three primaries are the same point and the white has y = 0, so no
                    // conversion matrix can be derived: the primaries span no area and the white
                    // would need a division by zero. The reader has to use Rec. 709 instead.
                    Imf::addChromaticities(h, Imf::Chromaticities(Imath::V2f(0.3f, 0.3f),
                                                                  Imath::V2f(0.3f, 0.3f),
                                                                  Imath::V2f(0.3f, 0.3f),
                                                                  Imath::V2f(0, 0)));
                });
    _ImgReader* ir = openOk(path("c.exr"));
    EXPECT_TRUE(PmatchColorSpace(&ir->cs, &ICS_RGB709, PICMprims | PICMwhite));
    ERclose(ir);
}

TEST_F(Exr, HostileFilesFailCleanly)
{
    libraryFile(path("ok.exr"), 16, 8, Imf::WRITE_RGB, gradient);
    std::vector<uint8_t> good = readFile(path("ok.exr"));
    // data window max set far out
    const std::string key = std::string("dataWindow\0box2i\0", 17);
    auto at = std::search(good.begin(), good.end(), key.begin(), key.end());
    ASSERT_NE(at, good.end());
    // The extra 4 skips the attribute's size field, so box is the offset of the window itself. It
    // holds xMin, yMin, xMax and yMax as 32-bit integers, and index 2 in a patch therefore changes
    // xMax.
    const size_t box = (size_t)(at - good.begin()) + key.size() + 4;
    struct Patch {
        const char* name;
        int index;
        int32_t value;
    };
    const Patch patches[] = {{"huge width", 2, 0x7ffffff0},
                             {"negative width", 2, -50},
                             {"far min", 0, INT32_MIN + 5},
                             {"huge height", 3, 1 << 30}};
    for (const auto& p : patches) {
        std::vector<uint8_t> b = good;
        memcpy(&b[box + 4 * p.index], &p.value, 4);
        writeFile(path("h.exr"), b);
        _ImgReader* ir = ERopen(path("h.exr").c_str());
        // Both outcomes are acceptable, no reader or one with an error set. What must not happen
        // is a reader that reports success for such a window.
        if (ir) {
            EXPECT_NE(ir->errcode, 0) << p.name;
            ERclose(ir);
        }
    }
    // The cuts remove half the file, just the last 10 bytes, and all but the first 40 bytes. A cut
    // among the pixels may go unnoticed until the rows are read, so an open that succeeds must be
    // followed by a read that fails.
    for (size_t cut : {good.size() / 2, good.size() - 10, (size_t)40}) {
        writeFile(path("t.exr"), std::vector<uint8_t>(good.begin(), good.begin() + (long)cut));
        _ImgReader* ir = ERopen(path("t.exr").c_str());
        if (!ir)
            continue;
        if (ir->errcode == 0) {
            FloatImage f;
            EXPECT_FALSE(readAll(ir, f)) << cut;
            EXPECT_NE(ir->errcode, 0);
        }
        ERclose(ir);
    }
    // an attribute claiming more bytes than the file holds is refused before
    // the library allocates them
    const std::string chl = std::string("channels\0chlist\0", 16);
    auto c = std::search(good.begin(), good.end(), chl.begin(), chl.end());
    ASSERT_NE(c, good.end());
    std::vector<uint8_t> big = good;
    const int32_t huge = 0x70000000;
    // No extra 4 is added here, unlike for box, because the size field itself is the target. The
    // channel list then claims about 1.9 billion bytes.
    memcpy(&big[(size_t)(c - good.begin()) + chl.size()], &huge, 4);
    writeFile(path("big.exr"), big);
    // an OpenEXR file that cannot be read says why
    _ImgReader* refused = ERopen(path("big.exr").c_str());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->errcode, IREformat);
    EXPECT_STREQ(refused->errmsg, "OpenEXR header larger than the file");
    ERclose(refused);
    // A null path, a missing file and data that is not OpenEXR give no reader at all, in contrast
    // to the recognised but unreadable file above. The junk bytes match only the first byte of the
    // format's signature.
    EXPECT_EQ(ERopen(nullptr), nullptr);
    EXPECT_EQ(ERopen(path("missing.exr").c_str()), nullptr);
    writeFile(path("junk.exr"), std::vector<uint8_t>(100, 0x76));
    EXPECT_EQ(ERopen(path("junk.exr").c_str()), nullptr);
    EXPECT_EQ(Imf::globalThreadCount(), 0);
}

TEST_F(Exr, ListedByExrheader)
{
    ASSERT_TRUE(bvtest::RequireTool("exrheader", "openexr"));
    FloatImage grey = pattern(7, 3, 1);
    _ImgWriteBuf wb = writeBuf(grey, &ICS_Y);
    wb.info.flags = IIFowner;
    strcpy(wb.info.owner, "Someone");
    ASSERT_GT(ExrWriteImage(path("g.exr").c_str(), &wb), 0);
    std::string text;
    ASSERT_EQ(bvtest::RunTool({"exrheader", path("g.exr")}, &text), 0);
    // The data window is inclusive at both ends, so a 7 by 3 picture is listed as (0 0) - (6 2).
    for (const char* want : {"compression (type compression): piz", "G, 16-bit floating-point",
                             "owner (type string): \"Someone\"", "dataWindow (type box2i): (0 0) - (6 2)",
                             "lineOrder (type lineOrder): increasing y"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // Grey must be stored as G alone, so no R channel may appear in the listing.
    EXPECT_EQ(text.find(" R, "), std::string::npos);
}

// Our files read back equal in ImageMagick; files made by the library's own
// tools from ours read equal in our reader.
TEST_F(Exr, InteropWithOtherTools)
{
    const char* im6 = "convert-im6.q16hdri";
    FloatImage src = pattern(40, 21);
    _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
    ASSERT_GT(ExrWriteImage(path("ours.exr").c_str(), &wb), 0);
    // The file holds halves, so what other tools produce from it is compared with the rounded
    // source and not with src itself.
    FloatImage halfSrc = src;
    for (float& v : halfSrc.px)
        v = halfRound(v);
    ASSERT_TRUE(bvtest::RequireMagickCoder("EXR", "libmagickcore-6.q16hdri-6-extra"));
    ASSERT_TRUE(bvtest::RequireTool("exrmaketiled", "openexr"));
    ASSERT_TRUE(bvtest::RequireTool("exrstdattr", "openexr"));
    {
        ASSERT_EQ(bvtest::RunTool({im6, path("ours.exr"), "-endian", "LSB", path("ours.pfm")}), 0);
        FloatImage theirs;
        ASSERT_TRUE(readPFM(path("ours.pfm"), theirs));
        EXPECT_LT(worstRelative(theirs, halfSrc), 1e-3);
    }
    {
        // Tiles of 16 by 16 do not divide 40 by 21 evenly, so the tiles at the right and bottom
        // edges are partial and the reader has to clip them.
        ASSERT_EQ(
            bvtest::RunTool({"exrmaketiled", "-t", "16", "16", path("ours.exr"), path("tiled.exr")}),
            0);
        _ImgReader* ir = openOk(path("tiled.exr"));
        FloatImage back;
        ASSERT_TRUE(readAll(ir, back));
        EXPECT_EQ(back.px, halfSrc.px);
        ERclose(ir);
    }
    {
        ASSERT_EQ(bvtest::RunTool({"exrstdattr", "-owner", "Tool Owner", "-expTime", "0.5",
                                   path("ours.exr"), path("attr.exr")}),
                  0);
        _ImgReader* ir = openOk(path("attr.exr"));
        _ImgInfo info;
        ASSERT_EQ(ERgetInfo(ir, &info), 0);
        // These attributes were written by a separate tool, which shows that the reader uses the
        // standard names and types and not just a convention shared with our writer.
        EXPECT_STREQ(info.owner, "Tool Owner");
        EXPECT_FLOAT_EQ(info.exptime, 0.5f);
        FloatImage back;
        ASSERT_TRUE(readAll(ir, back));
        EXPECT_EQ(back.px, halfSrc.px);
        ERclose(ir);
    }
}

TEST_F(Exr, OpensThroughRegistryBySuffix)
{
    // The interface has to be registered before PopenImageF can find it. The file name ends in
    // capitals while the registered suffix is lower case, and the lookup must still arrive at this
    // interface.
    PaddIReaderI(&IRInterfaceEXR);
    FloatImage src = pattern(6, 4);
    _ImgWriteBuf wb = writeBuf(src, &ICS_RGB709);
    ASSERT_GT(ExrWriteImage(path("a.EXR").c_str(), &wb), 0);
    _ImgReader* ir = PopenImageF(path("a.EXR").c_str(), 1, nullptr);
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(ir->ri, &IRInterfaceEXR);
    ir->ri->close(ir);
    EXPECT_EQ(Imf::globalThreadCount(), 0);
}

// Valid files of many kinds pass the header check that guards the library.
TEST_F(Exr, SeedFilesOpen)
{
    const std::string seeds = std::string(BV_SOURCE_DIR) + "/fuzz/corpus/exr/";
    for (const char* name : {"alpha.exr", "gray.exr", "multipart.exr", "none.exr", "ours_grey.exr", "ours_rgb.exr",
                             "piz.exr", "rgba.exr", "rgba_zip16.exr", "rle.exr", "tiled.exr",
                             "y_decreasing.exr", "yc.exr", "zip.exr"}) {
        _ImgReader* ir = ERopen((seeds + name).c_str());
        ASSERT_NE(ir, nullptr) << name;
        // A seed may hold a kind of picture the reader does not support, which is fine as long as
        // a reader with an error comes back. One that opens without error must also deliver all
        // its pixels.
        if (ir->errcode == 0) {
            FloatImage f;
            EXPECT_TRUE(readAll(ir, f)) << name << ": " << ir->errmsg;
        }
        ERclose(ir);
    }
}
