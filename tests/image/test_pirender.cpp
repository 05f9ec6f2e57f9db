// Rendering from a fake reader and from images.
#include "imgreader.h"
#include "picolor.h"
#include "piresamp.h"

#include "support/msgcapture.h"
#include "sheetview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A picture held in memory: pixel (x, y) has the value of its column
// (clamped to a byte), gray or RGB, 8-bit or float.
struct FakeReader : _ImgReader {
    bool onlyNative = false;   // cannot deliver other spaces
    bool alwaysReplace = false; // misbehaves
    int fail = 0;               // error code to return
    std::vector<_ImgReadBuf> requests;
};

int fakeRead(_ImgReader* ir, _ImgReadBuf* rb)
{
    FakeReader* r = (FakeReader*)ir;
    ImgFixSampling(rb);
    r->requests.push_back(*rb);
    if (r->fail)
        return PsetReaderErr(r, r->fail, "simulated failure");
    if (rb->rect.xleft < 0 || rb->rect.xright > r->xres || rb->rect.ytop < 0 ||
        rb->rect.ybottom > r->yres)
        return PsetReaderErr(r, IREformat, "illegal read rectangle");
    bool native = PmatchColorSpace(&rb->cs, &r->cs, PICMall);
    int s = rb->subsample;
    int w = (rb->rect.xright - rb->rect.xleft) / s, h = (rb->rect.ybottom - rb->rect.ytop) / s;
    // Pictures in memory are made in the native space, then converted.
    _ImgStruct pic = {w, h, &r->cs, 0, nullptr, nullptr};
    if (!PnewImage(&pic, 0))
        return PsetReaderErr(r, IREmemory, "");
    int n = ImgPixelLen[r->cs.format];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < n; c++) {
                int col = rb->rect.xleft + x * s;
                if (r->cs.dtype == IDTfloat)
                    ((float*)(pic.img + y * pic.rowsize))[x * n + c] = col / 255.f;
                else
                    pic.img[y * pic.rowsize + x * n + c] = (uchar)(col > 255 ? 255 : col);
            }
    _ImgColorSpace deliver = rb->cs;
    if (r->alwaysReplace || (r->onlyNative && !native) || !rb->buf) {
        deliver = r->cs;
        rb->buf = (uchar*)malloc((size_t)w * h * ImgPixelSize(&deliver));
    }
    deliver.cstatic = 0;
    _ImgStruct out = {w, h, &deliver, w * ImgPixelSize(&deliver), nullptr, rb->buf};
    int ok = PmapImage(&out, &pic, 1.f);
    PfreeImage(&pic);
    rb->cs = deliver;
    return ok ? 0 : PsetReaderErr(r, IREunsupported, "conversion");
}

void fakeClose(_ImgReader* r) { delete (FakeReader*)r; }

const IRInterface fakeJpeg = {"FakeJ.jpg", nullptr, nullptr, nullptr, nullptr, nullptr,
                              fakeRead,    fakeClose};
const IRInterface fakeTiff = {"FakeT.tif", nullptr, nullptr, nullptr, nullptr, nullptr,
                              fakeRead,    fakeClose};

FakeReader* makeReader(const IRInterface* iface, int w, int h, const _ImgColorSpace& cs)
{
    FakeReader* r = new FakeReader;
    PinitReader(r, iface, "/pictures/fake");
    r->xres = w;
    r->yres = h;
    r->cs = cs;
    r->cs.cstatic = 0;
    return r;
}

_ImgStruct request(int w, int h, const _ImgColorSpace* cs)
{
    _ImgStruct im = {w, h, cs, 0, nullptr, nullptr};
    return im;
}

TEST(Render, SubsamplingChoice)
{
    struct Case {
        const IRInterface* iface;
        int rw, rh, tw, th;
        int s, ww, wh;
    } cases[] = {
        {&fakeJpeg, 4000, 3000, 400, 300, 8, 400, 300},
        {&fakeJpeg, 4000, 3000, 1000, 750, 4, 1000, 750},
        {&fakeTiff, 4000, 3000, 400, 300, 5, 400, 300},
        {&fakeTiff, 4000, 3000, 400, 400, 5, 400, 300}, // trimmed to the shape first
        {&fakeTiff, 300, 200, 400, 300, 1, 300, 200},   // no enlargement beyond the shape
        // a strip picture: the read keeps at least one row (s would be 50)
        {&fakeTiff, 4000, 1, 40, 40, 1, 40, 1},
        // trimming never leaves a side of 0
        {&fakeJpeg, 4000, 45, 40, 40, 8, 40, 1},
    };
    for (const Case& c : cases) {
        FakeReader* r = makeReader(c.iface, c.rw, c.rh, ICS_sRGB);
        _ImgStruct im = request(c.tw, c.th, &ICS_sRGB);
        ASSERT_TRUE(PrenderImageR(&im, r, 0)) << c.rw << "x" << c.rh;
        ASSERT_EQ(r->requests.size(), 1u);
        EXPECT_EQ(r->requests[0].subsample, c.s) << c.rw << "x" << c.rh << " " << c.tw;
        EXPECT_GE(r->requests[0].rect.xright, 1);
        EXPECT_GE(r->requests[0].rect.ybottom, 1);
        if (c.tw <= c.rw) {
            EXPECT_EQ(im.xres, c.ww);
            EXPECT_EQ(im.yres, c.wh);
        }
        PfreeImage(&im);
        fakeClose(r);
    }
}

TEST(Render, ReadsStraightIntoTarget)
{
    FakeReader* r = makeReader(&fakeJpeg, 4000, 3000, ICS_sRGB);
    _ImgStruct im = request(1000, 750, &ICS_sRGB);
    ASSERT_TRUE(PrenderImageR(&im, r, 0));
    EXPECT_EQ(r->requests[0].buf, im.img);
    EXPECT_EQ(im.img[3 * 10], 40); // column 10 at subsampling 4
    PfreeImage(&im);
    fakeClose(r);
}

TEST(Render, GrayArrivesAsRGB)
{
    FakeReader* r = makeReader(&fakeJpeg, 800, 600, ICS_Y8);
    _ImgStruct im = request(100, 75, &ICS_sRGB);
    ASSERT_TRUE(PrenderImageR(&im, r, 0));
    EXPECT_EQ(r->requests[0].cs.format, IPFgray);
    for (int x = 0; x < 100; x += 7) {
        const uchar* p = im.img + 40 * im.rowsize + 3 * x;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    EXPECT_NEAR(im.img[40 * im.rowsize + 3 * 20], 20 * 8 + 4, 6);
    PfreeImage(&im);
    fakeClose(r);
}

TEST(Render, FloatTargetWithRetry)
{
    FakeReader* r = makeReader(&fakeTiff, 64, 32, ICS_XYZ);
    r->onlyNative = true;
    _ImgStruct im = request(64, 32, &ICS_RGB709);
    ASSERT_TRUE(PrenderImageR(&im, r, 0));
    ASSERT_EQ(r->requests.size(), 2u);
    EXPECT_EQ(r->requests[1].cs.format, IPFxyz);
    EXPECT_EQ(im.csp, &ICS_RGB709);
    PfreeImage(&im);
    fakeClose(r);
    // delivering the wanted space reads straight in, once
    r = makeReader(&fakeTiff, 64, 32, ICS_XYZ);
    im = request(64, 32, &ICS_RGB709);
    ASSERT_TRUE(PrenderImageR(&im, r, 0));
    EXPECT_EQ(r->requests.size(), 1u);
    EXPECT_EQ(r->requests[0].buf, im.img);
    PfreeImage(&im);
    fakeClose(r);
}

TEST(Render, Failures)
{
    bvtest::MessageCapture cap;
    FakeReader* r = makeReader(&fakeTiff, 64, 32, ICS_RGB709);
    r->alwaysReplace = true;
    _ImgStruct im = request(32, 16, &ICS_RGB709);
    EXPECT_FALSE(PrenderImageR(&im, r, 0));
    EXPECT_TRUE(cap.Has("IRreadRec() misbehaving"));
    EXPECT_EQ(im.img, nullptr);
    cap.Clear();
    _ImgStruct b = request(32, 16, &ICS_sRGB);
    EXPECT_FALSE(PrenderImageR(&b, r, 0));
    EXPECT_TRUE(cap.Has("Unsupported image conversion"));
    r->alwaysReplace = false;
    r->fail = IREtruncated;
    cap.Clear();
    EXPECT_FALSE(PrenderImageR(&b, r, 0));
    ASSERT_EQ(cap.Notices().size(), 1u);
    EXPECT_EQ(cap.Notices()[0].text, "/pictures/fake: Truncated file: simulated failure");
    cap.Clear();
    EXPECT_FALSE(PrenderImageR(&b, r, 1));
    EXPECT_TRUE(cap.Notices().empty());
    r->fail = 0;
    size_t before = r->requests.size();
    _ImgStruct zero = request(0, 16, &ICS_sRGB);
    r->errcode = 5;
    EXPECT_FALSE(PrenderImageR(&zero, r, 0));
    EXPECT_TRUE(cap.Has("Illegal output resolution"));
    // a failure carries its own code and text, not an earlier call's
    EXPECT_EQ(r->errcode, IREunknown);
    EXPECT_STREQ(r->errmsg, "Illegal output resolution");
    EXPECT_EQ(r->requests.size(), before);
    fakeClose(r);
}

TEST(Render, OddReaderValues)
{
    // a nonsensical pixel aspect counts as square
    for (float pa : {0.f, -2.f, std::nanf(""), INFINITY}) {
        FakeReader* r = makeReader(&fakeTiff, 400, 300, ICS_sRGB);
        r->pixaspect = pa;
        _ImgStruct im = request(40, 40, &ICS_sRGB);
        ASSERT_TRUE(PrenderImageR(&im, r, 1)) << pa;
        EXPECT_EQ(im.xres, 40);
        EXPECT_EQ(im.yres, 30);
        PfreeImage(&im);
        fakeClose(r);
    }
    FakeReader* r = makeReader(&fakeTiff, 0, 300, ICS_sRGB);
    _ImgStruct im = request(40, 40, &ICS_sRGB);
    EXPECT_FALSE(PrenderImageR(&im, r, 1));
    fakeClose(r);
}

// However narrow the picture, the target takes its shape (a strip at
// least one pixel high or wide), never the whole request stretched.
TEST(Render, NarrowPicturesKeepTheirShape)
{
    struct Case {
        int rw, rh, tw, th;
        int w, h;
        const char* why;
    } cases[] = {
        {256, 1, 160, 120, 160, 1, "256 x 1: a one-row strip"},
        {1000, 10, 160, 120, 160, 2, "1000 x 10: aspect exactly 0.01"},
        {1000, 12, 160, 120, 160, 2, "just above 0.01, trimmed before too"},
        {1000, 9, 160, 120, 160, 1, "below 0.01"},
        {100000, 3, 160, 120, 160, 1, "far below: never 0 rows"},
        {1, 256, 160, 120, 1, 120, "tall: one column"},
        {10, 1000, 160, 120, 1, 120, "tall at 100"},
        {3, 100000, 160, 120, 1, 120, "far taller: never 0 columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const IRInterface* iface : {&fakeTiff, &fakeJpeg}) {
            FakeReader* r = makeReader(iface, c.rw, c.rh, ICS_sRGB);
            _ImgStruct im = request(c.tw, c.th, &ICS_sRGB);
            ASSERT_TRUE(PrenderImageR(&im, r, 0)) << iface->suffixes;
            EXPECT_EQ(im.xres, c.w) << iface->suffixes;
            EXPECT_EQ(im.yres, c.h) << iface->suffixes;
            PfreeImage(&im);
            fakeClose(r);
        }
        _ImgStruct src = request(c.rw, c.rh, &ICS_sRGB);
        ASSERT_TRUE(PsetImage(&src, PsRGB(10, 20, 30)));
        _ImgStruct dst = request(c.tw, c.th, &ICS_sRGB);
        ASSERT_TRUE(PrenderImageI(&dst, &src));
        EXPECT_EQ(dst.xres, c.w);
        EXPECT_EQ(dst.yres, c.h);
        PfreeImage(&dst);
        PfreeImage(&src);
    }
}

// PnewImage itself keeps its rule: an aspect of 0.01 or less never trims.
TEST(Render, NewImageLeavesTinyAspectsAlone)
{
    _ImgStruct im = request(160, 120, &ICS_sRGB);
    ASSERT_TRUE(PnewImage(&im, 0.01));
    EXPECT_EQ(im.xres, 160);
    EXPECT_EQ(im.yres, 120);
    PfreeImage(&im);
    _ImgStruct strip = request(160, 120, &ICS_sRGB);
    PtrimToShape(&strip, 0.01);
    EXPECT_EQ(strip.xres, 160);
    EXPECT_EQ(strip.yres, 2);
    PtrimToShape(&strip, 0);
    PtrimToShape(&strip, -1);
    PtrimToShape(&strip, std::nan(""));
    PtrimToShape(&strip, INFINITY);
    EXPECT_EQ(strip.xres, 160);
    EXPECT_EQ(strip.yres, 2);
    PtrimToShape(nullptr, 1);
}

TEST(Render, FromImage)
{
    bvtest::MessageCapture cap;
    _ImgStruct src = request(400, 300, &ICS_sRGB);
    ASSERT_TRUE(PsetImage(&src, PsRGB(10, 20, 30)));
    _ImgStruct dst = request(100, 100, &ICS_sRGB);
    ASSERT_TRUE(PrenderImageI(&dst, &src));
    EXPECT_EQ(dst.xres, 100);
    EXPECT_EQ(dst.yres, 75);
    EXPECT_NEAR(dst.img[3 * 50 + 2], 30, 1);
    _ImgStruct bad = request(0, 10, &ICS_sRGB);
    EXPECT_FALSE(PrenderImageI(&bad, &src));
    EXPECT_TRUE(cap.Has("Illegal output resolution"));
    PfreeImage(&dst);
    PfreeImage(&src);
}

// A picture rendered into a view of a larger image, in a space the reader
// does not deliver (grey, plain sRGB), lands in the view: the pixels
// around it are left, and they equal those rendered on their own.
TEST(Render, IntoAViewInAnotherSpace)
{
    const _ImgColorSpace wide = WideSpace();
    const struct {
        const IRInterface* iface;
        const _ImgColorSpace* cs;
        int w, h, view;
    } cases[] = {
        {&fakeTiff, &ICS_Y8, 200, 200, 320},  // enlarged
        {&fakeTiff, &ICS_Y8, 900, 700, 320},  // reduced
        {&fakeJpeg, &ICS_sRGB, 640, 480, 320},
        {&fakeJpeg, &ICS_sRGB, 500, 375, 320},
        {&fakeTiff, &ICS_Y8, 160, 120, 160},  // read at the view's size
        {&fakeTiff, &ICS_RGB709, 500, 400, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " format " +
                     std::to_string(c.cs->format));
        SheetView sv(2 * c.view, c.view + 8, {c.view, 2 * c.view, 4, c.view + 4}, &wide);
        ASSERT_NE(sv.view.img, nullptr);
        FakeReader* r = makeReader(c.iface, c.w, c.h, *c.cs);
        ASSERT_TRUE(PrenderImageR(&sv.view, r, 1));
        EXPECT_EQ(sv.view.img, sv.Cell());
        EXPECT_EQ(sv.view.csp, &wide);
        FakeReader* alone = makeReader(c.iface, c.w, c.h, *c.cs);
        _ImgStruct own = request(c.view, c.view, &wide);
        ASSERT_TRUE(PrenderImageR(&own, alone, 1));
        ASSERT_EQ(own.xres, sv.view.xres);
        ASSERT_EQ(own.yres, sv.view.yres);
        EXPECT_EQ(sv.RowsDiffering(own), 0);
        EXPECT_EQ(sv.TouchedOutside(own.xres, own.yres), 0);
        PfreeImage(&own);
        fakeClose(alone);
        fakeClose(r);
    }
}

} // namespace

// Pictures whose subsampled grid would be huge, or a strip of a pixel by
// millions, are read a row (or a piece of one) at a time: no read holds
// more than a band, and the render keeps the picture's shape down to its
// one-pixel line.
TEST(Render, StripsReadInBoundedPiecesKeepTheirShape)
{
    const double kMostReadBytes = 48.0 * 1024 * 1024;
    struct Case {
        int rw, rh;
        const _ImgColorSpace* cs;
        int ww, wh;
    } cases[] = {
        {1, 20000000, &ICS_Y8, 1, 160},
        {4, 5000000, &ICS_sRGB, 1, 160},
        {20000000, 1, &ICS_sRGB, 160, 1},
        {24000000, 3, &ICS_Y8, 160, 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rw) + "x" + std::to_string(c.rh);
        FakeReader* r = makeReader(&fakeTiff, c.rw, c.rh, *c.cs);
        _ImgStruct im = request(160, 160, &ICS_sRGB);
        ASSERT_TRUE(PrenderImageR(&im, r, 0)) << name << ": " << r->errmsg;
        EXPECT_EQ(im.xres, c.ww) << name;
        EXPECT_EQ(im.yres, c.wh) << name;
        for (const _ImgReadBuf& rb : r->requests) {
            const int s = rb.subsample;
            const double bytes = 3.0 * ((rb.rect.xright - rb.rect.xleft) / s) *
                                 ((rb.rect.ybottom - rb.rect.ytop) / s);
            EXPECT_LE(bytes, kMostReadBytes) << name;
        }
        // The fake's value is its column, 255 from column 255 on.
        if (c.ww > 1) {
            EXPECT_EQ(im.img[3 * (im.xres - 1)], 255) << name;
        }
        PfreeImage(&im);
        fakeClose(r);
    }
}

// A render whose buffer would pass the decode bound is refused with the
// size and the bound, before anything is taken.
TEST(Render, BeyondTheDecodeBoundRefusedWithItsReason)
{
    struct Case {
        int tw, th;
        const _ImgColorSpace* cs;
    } cases[] = {
        {60000, 60000, &ICS_RGB709}, // the target itself
        {100, 100, &ICS_RGB709},     // the full-size read behind it
    };
    const std::string reason = "the picture declares 60000 x 60000 pixels, more than " +
                               std::to_string(PdecodeBound() >> 20) + " MB of memory can decode";
    for (const Case& c : cases) {
        FakeReader* r = makeReader(&fakeTiff, 60000, 60000, ICS_XYZ);
        _ImgStruct im = request(c.tw, c.th, c.cs);
        bvtest::MessageCapture msgs;
        EXPECT_FALSE(PrenderImageR(&im, r, 0)) << c.tw;
        EXPECT_EQ(r->errcode, IREmemory) << c.tw;
        EXPECT_EQ(std::string(r->errmsg), reason) << c.tw;
        EXPECT_TRUE(r->requests.empty()) << c.tw;
        EXPECT_EQ(im.img, nullptr);
        fakeClose(r);
    }
}
