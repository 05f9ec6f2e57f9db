// The viewer's painted pictures, pinned by digest: an OpenEXR scene (and
// the same with its upper rows unlit) and a TIFF photo large enough that
// their mapping, histogram and resampling are spread over threads, at fit,
// at 75% and at 100%, in each exposure mode and in false colour, and the
// first full-screen picture. Digests were taken from the one-thread
// renderer; BV_PRINT_DIGESTS prints them.
#include "viewer_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fnv1a.h"
#include "fullscreen.h"
#include "writeexr.h"

using namespace bvtest;

namespace {

// The EXR scenes, the unlit-row limit and the TIFF photo share this size, so a change to either
// number changes what nearly every digest below is taken from.
const int kW = 1500, kH = 1000;

// Light that changes along both axes and by channel, over about 16 stops.
float sceneSample(int x, int y, int c)
{
    // The sine runs along x and is shifted by channel, the cosine runs along y, and the modulo
    // term adds between 0 and 5/11 of a stop so that neighbouring samples differ. At x = y = c = 0
    // the sum is 0 + 5 + 0 = 5 stops, and the sample is 2^(5 - 2) = 8.
    const double stops = 8.0 * std::sin(x * 0.0043 + c * 0.7) + 5.0 * std::cos(y * 0.0061) +
                         0.5 * ((x * 7 + y * 13 + c * 5) % 11) / 11.0;
    return (float)std::exp2(stops - 2.0);
}

// The same with no light at all in the upper three fifths.
float unlitTopSample(int x, int y, int c)
{
    // With kH = 1000 the limit is row 600: rows 0 to 599 are exactly zero, and rows 600 to 999
    // equal the lit scene.
    return y < kH * 3 / 5 ? 0.f : sceneSample(x, y, c);
}

// One row of settings and the digest its painting must give. Painted applies every setting anew,
// so a row does not depend on the one before it.
struct Case {
    const char* name;
    int mode;        // exposure mode bits; -1 a manual multiplier
    bool falseColor;
    int zoom;        // 0 fit, else percent
    uint64_t digest;
};

// "local fit" and "auto fit" carry the same digest, so the local bit changes nothing at fit; at
// 100% the two differ.
const Case kHdrCases[] = {
    {"auto fit", PEMauto, false, 0, 0xa8d9999d27072e96ull},
    {"auto 75%", PEMauto, false, 75, 0x814e4a2dbe207554ull},
    {"auto 100%", PEMauto, false, 100, 0x26dbab5c1a8407aeull},
    {"auto+human fit", PEMauto | PEMhuman, false, 0, 0x9134e8f621b167d4ull},
    {"auto+human 100%", PEMauto | PEMhuman, false, 100, 0x30fc14feb1bc3e3aull},
    {"local fit", PEMauto | PEMlocal, false, 0, 0xa8d9999d27072e96ull},
    {"local 100%", PEMauto | PEMlocal, false, 100, 0xef7288240536ae0full},
    {"human linear fit", PEMhuman, false, 0, 0x159b1000199fa665ull},
    {"manual fit", -1, false, 0, 0x440604db769bec09ull},
    {"manual 75%", -1, false, 75, 0x8cf988eb20af1caeull},
    {"manual 100%", -1, false, 100, 0xdfa6f883ad17e2c2ull},
    {"false colour fit", PEMauto, true, 0, 0x702efee40c8ff05dull},
    {"false colour 100%", PEMauto, true, 100, 0xb73fa0288d5baa58ull},
};

const Case kUnlitTopCases[] = {
    {"unlit top auto fit", PEMauto, false, 0, 0xe361b2762d18575eull},
    {"unlit top auto+human fit", PEMauto | PEMhuman, false, 0, 0x25eca9b0f6917977ull},
    {"unlit top local 100%", PEMauto | PEMlocal, false, 100, 0x651f752cec2e915aull},
};

// A one-channel scene: grey brightness widened to the panel's RGB.
const Case kGreyCases[] = {
    {"grey auto fit", PEMauto, false, 0, 0xfb17aa0961d82966ull},
    {"grey auto 75%", PEMauto, false, 75, 0x2a902ead866c255dull},
    {"grey manual fit", -1, false, 0, 0x5d2ae07079428870ull},
    {"grey false colour fit", PEMauto, true, 0, 0x9f8f29695ddb6212ull},
};

const Case kPhotoCases[] = {
    {"photo fit", PEMauto, false, 0, 0xbe5598a068477b20ull},
    {"photo 75%", PEMauto, false, 75, 0x4b520e945d4b207aull},
    {"photo 100%", PEMauto, false, 100, 0xcded7e160f838088ull},
};

// Hashes the RGB bytes and then the width and height, so that equal bytes in another shape, such
// as 6 by 4 against 4 by 6, still give another digest. A missing bitmap gives 0, which no table
// row pins.
uint64_t bitmapDigest(const wxBitmap* bmp)
{
    if (!bmp)
        return 0;
    const wxImage im = bmp->ConvertToImage();
    uint64_t h = fnv1a(im.GetData(), (size_t)im.GetWidth() * im.GetHeight() * 3);
    const int size[2] = {im.GetWidth(), im.GetHeight()};
    return fnv1a(size, sizeof size, h);
}

// Works on the renderer's own buffer. Rows are hashed one at a time over xres pixels only, because
// rowsize may be longer than the pixels and the bytes between must not enter the digest.
uint64_t pictureDigest(const _ImgStruct* im)
{
    if (!im || !im->img)
        return 0;
    uint64_t h = FNV1A_BASIS;
    for (int y = 0; y < im->yres; y++)
        h = fnv1a(im->img + (size_t)y * im->rowsize, (size_t)im->xres * ImgPixelSize(im->csp), h);
    const int size[2] = {im->xres, im->yres};
    return fnv1a(size, sizeof size, h);
}

// A test calls Open once and then Check, which needs the open viewer. All rows of a table are
// painted on the same image ring.
class PaintDigest : public ViewerTest {
protected:
    // Writes the sampled scene as scene.exr in the test's folder and returns its path. The buffer
    // is freed only after the writer has run, since the write buffer is set up from it.
    std::string Exr(float (*sample)(int, int, int) = sceneSample,
                    const _ImgColorSpace* cs = &ICS_RGB709)
    {
        _ImgStruct im = dispt::MakeImage<float>(kW, kH, cs, sample);
        const std::string p = dir.File("scene.exr");
        _ImgWriteBuf wb;
        EXPECT_TRUE(PsetWriteBuf(&wb, &im));
        wb.info = defImgInfo;
        EXPECT_GT(ExrWriteImage(p.c_str(), &wb), 0);
        PfreeImage(&im);
        return p;
    }
    // The fixed window size matters because the panel's client size decides the bitmap's size,
    // which is part of each digest. A failed ASSERT_TRUE leaves this helper, not the test that
    // called it.
    void Open(const std::string& path)
    {
        Show({path});
        ctx()->Select(0, true);
        port.OpenImager(0);
        ASSERT_TRUE(port.Exists());
        viewer()->SetSize(0, 0, 900, 700);
        Yield();
        Paint();
    }
    PImageRing* Current() { return viewer()->GetCurrentIR(); }
    // Sets false colour, exposure, zoom and selection in turn, paints, and returns the digest of
    // the panel's bitmap.
    uint64_t Painted(const Case& c)
    {
        PImageRing* ir = Current();
        if (c.falseColor)
            ir->FalseColorOn(0, 0);
        else
            ir->FalseColorOff();
        // The multiplier is set while the auto bit is off, and the human bit is dropped
        // afterwards, so the row ends in mode 0 with 2.5 as its exposure.
        if (c.mode < 0) {
            ir->SetExposureMode(PEMhuman);
            ir->SetExposure(2.5);
            ir->SetExposureMode(0);
        } else {
            ir->SetExposureMode(c.mode);
        }
        if (c.zoom == 0)
            ir->SetZoomToFit();
        else
            ir->SetZoomRatio(c.zoom, 100);
        const wxSize client = viewer()->panel()->GetClientSize();
        // Taken from the client size, so the selection covers the same part of the view in every
        // row, whatever the zoom.
        ir->SelectRect(client.x / 3, client.y / 3, client.x / 2, client.y / 2);
        ir->dirty = true;
        Paint();
        return bitmapDigest(viewer()->panel()->bitmap());
    }
    void Check(const Case* cases, int n)
    {
        // The variable only has to exist, even with an empty value. The printed lines have the
        // form of a name and digest, with the client size behind them to show what window they
        // hold for.
        const bool print = std::getenv("BV_PRINT_DIGESTS") != nullptr;
        const wxSize client = viewer()->panel()->GetClientSize();
        for (int i = 0; i < n; i++) {
            const uint64_t h = Painted(cases[i]);
            if (print)
                std::printf("    {\"%s\", 0x%016llxull}, // %dx%d\n", cases[i].name,
                            (unsigned long long)h, client.x, client.y);
            // An EXPECT, so that one differing row does not keep the later ones from being painted
            // and printed.
            EXPECT_EQ(h, cases[i].digest) << cases[i].name;
        }
    }
};

TEST_F(PaintDigest, HdrSceneInEveryModeAndZoom)
{
    Open(Exr());
    Check(kHdrCases, sizeof kHdrCases / sizeof kHdrCases[0]);
}

TEST_F(PaintDigest, HdrSceneWithUnlitRows)
{
    Open(Exr(unlitTopSample));
    Check(kUnlitTopCases, sizeof kUnlitTopCases / sizeof kUnlitTopCases[0]);
}

TEST_F(PaintDigest, GreyHdrScene)
{
    Open(Exr(sceneSample, &ICS_Y));
    Check(kGreyCases, sizeof kGreyCases / sizeof kGreyCases[0]);
}

TEST_F(PaintDigest, PhotoAtEachZoom)
{
    Open(Tiff("photo.tif", kW, kH));
    Check(kPhotoCases, sizeof kPhotoCases / sizeof kPhotoCases[0]);
}

TEST_F(PaintDigest, FirstFullScreenPicture)
{
    Open(Exr());
    viewer()->ToggleFullScrn();
    Yield(10);
    ImageFullScrn* full = viewer()->full_panel();
    full->Refresh(false);
    full->Update();
    Yield(3);
    // Must come before the picture is read: without a render there would be nothing to digest.
    ASSERT_GE(full->renders(), 1);
    const _ImgStruct* pic = full->img();
    const uint64_t h = pictureDigest(pic);
    // Printed before the size check, so a digest can be had on a screen of another size as well.
    if (std::getenv("BV_PRINT_DIGESTS"))
        std::printf("    full screen 0x%016llxull // %dx%d\n", (unsigned long long)h, pic->xres,
                    pic->yres);
    // The picture is one pixel larger each way than the 1280 by 1024 screen. On another screen the
    // pinned digest says nothing, so the test is skipped rather than failed.
    if (pic->xres != 1281 || pic->yres != 1025)
        GTEST_SKIP() << "pinned on the tests' 1280 by 1024 screen, not " << pic->xres << "x"
                     << pic->yres;
    EXPECT_EQ(h, 0x4b127f063c7f436eull);
    viewer()->ToggleFullScrn();
    Yield();
}

} // namespace
