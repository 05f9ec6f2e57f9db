/*
 * Checks how a loaded picture becomes display pixels and which numbers the viewer reports about
 * it: multiplier, histograms, average luminance and false-colour limits. Pictures are made by the
 * fixture, by GreyTiff16 or by the EXR and Radiance writers, and the record given to SetImage may
 * carry spot or calibration fields. Settings such as flags, display space or a fixed exposure come
 * next, and GetSubimage then maps the pixels. The mapping leaves its state in the current frame's
 * tms, so the tests that look at its histogram do so after GetSubimage. A rise in RestoreCount
 * shows that a frame was loaded again.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <numeric>
#include <set>

#include "dispimg_util.h"
#include "pdispimg.h"
#include "support/msgcapture.h"
#include "writeexr.h"
#include "writetiff.h"

using namespace dispt;

namespace {

class DispMap : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }

    // Fills the caller's image and forces the load, so that the frame and its RestoreCount can be
    // read at once. The file name is fixed: a second call in one test would overwrite the file
    // that the first image reloads from.
    PDisplayImage* Fake(PDisplayImage* img, int w, int h, int dtype = IDTfloat)
    {
        FakeSpec s;
        s.w = w;
        s.h = h;
        s.dtype = dtype;
        EXPECT_TRUE(img->SetImage(RecordOf(WriteFake(dir, "m.bvfake", s))));
        EXPECT_TRUE(img->CheckLoad());
        return img;
    }
    // The value from f goes to each channel of an sRGB picture, so the file holds neutral RGB, not
    // a single grey channel.
    template <class F> std::string Grey8(const std::string& name, int w, int h, F f)
    {
        _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_sRGB, [&](int x, int y, int) { return f(x, y); });
        const std::string p = dir.File(name);
        EXPECT_TRUE(WritePicture(IWInterfaceTIFF, p, im));
        PfreeImage(&im);
        return p;
    }
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

TEST_F(DispMap, MultiplierReadAtHalfScale)
{
    TMstruct* t = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(PDisplayList::GetMultiplier(nullptr), 1.0);
    EXPECT_DOUBLE_EQ(PDisplayList::GetMultiplier(t), 1.0) << "no map yet";
    t->inputScale = 3;
    t->mapMin = 100;
    t->mapMax = 103;
    // One entry for each brightness from mapMin to mapMax, 103 - 100 + 1 = 4. The map comes from
    // malloc because tmDone frees it together with the state.
    t->brightnessMap = (uint16_t*)std::malloc(4 * sizeof(uint16_t));
    const uint16_t reaches[4] = {10, 130, 200, 250}, never[4] = {10, 20, 30, 40};
    // The figures worked out below hold for a gamma of 2.2 only, so that is checked first.
    ASSERT_DOUBLE_EQ(t->displayGamma, 2.2);
    // 130 at brightness 101 is the first entry at half scale or above:
    // (130.5/256)^2.2 = 0.2270990, times the input scale 3 = 0.6812970,
    // over e^(101/256) = 1.4836885.
    std::memcpy(t->brightnessMap, reaches, sizeof reaches);
    EXPECT_NEAR(PDisplayList::GetMultiplier(t), 0.4591914, 1e-7);
    // No entry reaches it: the last one, 40 at 103, serves.
    // (40.5/256)^2.2 = 0.0173090, times 3 = 0.0519271, over
    // e^(103/256) = 1.4953253.
    std::memcpy(t->brightnessMap, never, sizeof never);
    EXPECT_NEAR(PDisplayList::GetMultiplier(t), 0.0347263, 1e-7) << "last entry";
    tmDone(t);

    PDisplayImage img;
    Fake(&img, 32, 16);
    _ImgStruct out = {32, 16, &ICS_sRGB, 0, nullptr, nullptr};
    double mult = 0;
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, &mult));
    // On a real frame the multiplier handed back by GetSubimage, the one computed from the state
    // and the image's own must be the same number.
    EXPECT_DOUBLE_EQ(mult, PDisplayList::GetMultiplier(img.CurrentFrame()->tms));
    EXPECT_DOUBLE_EQ(img.GetMultiplier(), mult);
    PfreeImage(&out);
}

TEST_F(DispMap, DisplaySpaceLimitsStaleFramesAndOtherTypes)
{
    PDisplayImage img;
    Fake(&img, 8, 6);
    // A range of 2 and a maximum of 1 are too low to be taken and come back as 32 and 100, while
    // 64 and 250 below are kept as given.
    EXPECT_TRUE(img.SetDisplaySpace(&ICS_sRGB, 2, 1));
    EXPECT_EQ(img.GetDisplayRange(), 32);
    EXPECT_EQ(img.GetDisplayMax(), 100);
    EXPECT_TRUE(img.SetDisplaySpace(nullptr, 64, 250));
    EXPECT_EQ(img.GetDisplayRange(), 64);
    EXPECT_EQ(img.GetDisplayMax(), 250);
    const int loads = img.CurrentFrame()->RestoreCount();
    _ImgColorSpace wide = ICS_sRGB;
    // Moving one red coordinate is enough to make this another space. The frame was made for the
    // old primaries, so the next GetSubimage must load it again before mapping.
    wide.chromaticities[0][0] = 0.70f;
    ASSERT_TRUE(img.SetDisplaySpace(&wide, 0, 0));
    _ImgStruct out = {8, 6, &wide, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    EXPECT_GT(img.CurrentFrame()->RestoreCount(), loads) << "stale frame loaded again";
    PfreeImage(&out);
    // A 16-bit grey space is refused as a display space.
    EXPECT_FALSE(img.SetDisplaySpace(&ICS_Y16, 0, 0));
}

// Histogram total over the whole picture: lit pixels plus the spots again
// with their weight.
int64_t HistoTotal(const TMstruct* t)
{
    // HISTI turns a brightness into a bin number, and the + 1 counts both end bins. The 64-bit
    // zero given to accumulate makes the sum itself 64 bits wide.
    const int n = HISTI(t->histMax) + 1 - HISTI(t->histMin);
    return std::accumulate(t->histogram, t->histogram + n, (int64_t)0);
}

// The weight is the picture's area over the spot's: 100 * 100 / (50 * 50) = 4 in the first case.
// In the second, 1000 * 1000 / (10 * 10) = 10000 is cut to 200. The histogram then holds 4 * 2500
// = 10000 or 200 * 100 = 20000 counts beyond the lit pixels.
TEST_F(DispMap, SpotWeightsCappedAt200)
{
    struct Case {
        int size;
        std::vector<int> spot;
        int64_t weight;
    } cases[] = {{100, {50, 50, 100, 100}, 4}, {1000, {500, 500, 510, 510}, 200}};
    for (const Case& c : cases) {
        FakeSpec s;
        s.w = s.h = c.size;
        s.dtype = IDTfloat;
        DBRecord rec = RecordOf(WriteFake(dir, "s.bvfake", s));
        SetInts(&rec, PDBFspotexp, c.spot);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(rec));
        _ImgStruct out = {16, 16, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
        PfreeImage(&out);
        const TMstruct* t = img.CurrentFrame()->tms;
        const int64_t lit = (int64_t)c.size * c.size - 1; // one black pixel
        const int64_t spotArea = (int64_t)(c.spot[2] - c.spot[0]) * (c.spot[3] - c.spot[1]);
        EXPECT_EQ(HistoTotal(t) - lit, c.weight * spotArea) << c.size;
    }
}

TEST_F(DispMap, BadSpotCountWarnsAndMapsPlainly)
{
    FakeSpec s;
    s.dtype = IDTfloat;
    DBRecord rec = RecordOf(WriteFake(dir, "b.bvfake", s));
    // Three numbers do not make a rectangle. The mapping must still go ahead without spot weights,
    // leaving 8 * 6 - 1 = 47 counts, the black pixel missing.
    SetInts(&rec, PDBFspotexp, {1, 1, 4});
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(rec));
    _ImgStruct out = {8, 6, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    PfreeImage(&out);
    EXPECT_GE(msgs.Count(DMCwarning, "Bad spot exposure parameter count"), 1);
    EXPECT_EQ(HistoTotal(img.CurrentFrame()->tms), 8 * 6 - 1);
}

// The spot rectangle lies wholly in the grey area, so its average is the grey value. A grey of 61
// is brought to about 94, while 10 and 240 must come through unchanged.
TEST_F(DispMap, SpotMeteringCurvesEightBitFrames)
{
    struct Case {
        int grey, bright;
        bool adjusted;
    } cases[] = {{61, 240, true}, {10, 240, false}, {240, 250, false}};
    for (const Case& c : cases) {
        // One row of bright pixels: the top percent of samples starts there.
        const std::string p = Grey8("spot.tif", 100, 100, [&](int, int y) { return y == 99 ? c.bright : c.grey; });
        DBRecord rec = RecordOf(p);
        SetInts(&rec, PDBFspotexp, {10, 10, 20, 20});
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(rec));
        _ImgStruct v = {100, 100, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(img.GetSubimage(&v, nullptr, nullptr));
        const uchar spot = v.img[15 * v.rowsize + 15 * 3];
        const uchar top = v.img[99 * v.rowsize];
        // The inverse map leads from a displayed byte back to the file's byte, here from about 94
        // to 61. It stays null when no curve was applied.
        const uchar* inv = img.CurrentFrame()->invmap;
        if (c.adjusted) {
            EXPECT_NEAR(spot, 94, 1) << "the spot average goes to the target";
            EXPECT_EQ(top, 255);
            ASSERT_NE(inv, nullptr);
            EXPECT_EQ(inv[spot], c.grey);
        } else {
            EXPECT_EQ(spot, c.grey);
            EXPECT_EQ(inv, nullptr);
        }
        PfreeImage(&v);
    }
}

TEST_F(DispMap, LuminanceHistogramCountsLitPixelsOnly)
{
    PDisplayImage img;
    Fake(&img, 26, 10); // pixel (0, 0) is black
    double range[2];
    unsigned long counts[16];
    ASSERT_TRUE(img.GetHistogram(range, counts, 16, PHClum, nullptr));
    EXPECT_EQ(std::accumulate(counts, counts + 16, 0UL), 26u * 10 - 1);
    EXPECT_GT(counts[0], 0u);
    // The darkest lit pixel has channels 1, 1.25 and 1.5 times 2^-6, which the luminance weights
    // turn into 1.2149 / 64, about 0.019.
    EXPECT_NEAR(range[0], std::pow(2.0, -6) * (0.2126 + 0.7152 * 1.25 + 0.0722 * 1.5), 0.002);
    // A single bin is refused.
    EXPECT_FALSE(img.GetHistogram(range, counts, 1, PHClum, nullptr));
    ASSERT_TRUE(img.GetHistogram(range, counts, 16, PHCall, nullptr));
    // Counting by channel takes in the black pixel as well, so the total is 260 * 3 = 780, and the
    // range ends at 255, not at a luminance.
    EXPECT_EQ(std::accumulate(counts, counts + 16, 0UL), 26u * 10 * 3);
    EXPECT_EQ(range[1], 255);
}

TEST_F(DispMap, EightBitHistogramsAndAverageLuminance)
{
    DBRecord rec = RecordOf(Grey8("g.tif", 10, 10, [](int x, int) { return x < 5 ? 255 : 0; }));
    // White stands for 300 cd/m2, so the half-white picture averages 150 and its left half 300.
    // Unlike in the HDR histogram, the 50 black pixels are counted, in the lowest bin.
    SetFloat(&rec, PDBFstonits, 300);
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(rec));
    double range[2];
    unsigned long counts[4];
    ASSERT_TRUE(img.GetHistogram(range, counts, 4, PHClum, nullptr));
    EXPECT_EQ(range[1], 300);
    EXPECT_EQ(counts[0], 50u);
    EXPECT_EQ(counts[3], 50u);
    ASSERT_TRUE(img.GetHistogram(range, counts, 4, PHCred, nullptr));
    EXPECT_EQ(counts[3], 50u);
    EXPECT_NEAR(img.AvgLuminance(nullptr), 150, 1e-9);
    const _ImgRect left = {0, 5, 0, 10};
    EXPECT_NEAR(img.AvgLuminance(&left), 300, 1e-9);
    const uchar white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
    EXPECT_DOUBLE_EQ(rgb_lum(white, nullptr), 1.0);
    EXPECT_DOUBLE_EQ(rgb_lum(red, nullptr), 54. / 255.);
    // Borrows the array on the stack as its pixel, so it must not go to PfreeImage.
    _ImgStruct grey = {1, 1, &ICS_Y8, 1, nullptr, (uchar*)white};
    EXPECT_EQ(lumAvg(&grey, nullptr), 0) << "only 8-bit RGB";
}

TEST_F(DispMap, HdrAverageLuminanceInCalibratedUnits)
{
    _ImgStruct im = MakeImage<float>(8, 8, &ICS_RGB709, [](int, int, int) { return 2.0f; });
    const std::string p = dir.File("two.exr");
    ASSERT_TRUE(WritePicture(IWInterfaceEXR, p, im));
    PfreeImage(&im);
    struct Case {
        float stonits;
        double expect;
    } cases[] = {{0, 2.0}, {179, 358.0}};
    // The flat value 2 is reported as it stands without a calibration and as 2 * 179 = 358 with
    // one. The frame keeps brightness in steps of 1/256 of a natural log, about 0.4 percent, hence
    // the 1 percent margin.
    for (const Case& c : cases) {
        DBRecord rec = RecordOf(p);
        rec.ClearField(FieldIndex(rec, PDBFstonits));
        if (c.stonits > 0)
            SetFloat(&rec, PDBFstonits, c.stonits);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(rec));
        EXPECT_NEAR(img.AvgLuminance(nullptr), c.expect, c.expect * 0.01) << c.stonits;
        // The right edge at 12 passes the width of 8. Such a rectangle gives 0; it is not clipped
        // to the part inside.
        const _ImgRect outside = {4, 12, 0, 4};
        EXPECT_EQ(img.AvgLuminance(&outside), 0);
    }
}

TEST_F(DispMap, ManualExposureSurvivesReload)
{
    PDisplayImage img;
    Fake(&img, 26, 8);
    // The linear flag is set before the fixed multiplier, the order used for the manual modes
    // further down as well.
    img.SetTMFlags(TM_F_LINEAR);
    ASSERT_TRUE(img.SetFixedLinear(2.0));
    EXPECT_NEAR(img.GetMultiplier(), 2.0, 0.05);
    _ImgStruct out = {26, 8, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    const uint64_t shown = Digest(out);
    PfreeImage(&out);
    const int loads = img.CurrentFrame()->RestoreCount();
    // Reload must bring back the pixels without dropping the chosen exposure: the load count
    // rises, yet the digest of the shown picture stays the same.
    ASSERT_TRUE(img.Reload());
    out = {26, 8, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    EXPECT_GT(img.CurrentFrame()->RestoreCount(), loads);
    EXPECT_EQ(Digest(out), shown) << "the same exposure after the reload";
    EXPECT_NEAR(img.GetMultiplier(), 2.0, 0.05);
    PfreeImage(&out);
}

TEST_F(DispMap, LocalMeteringReturnsMultiplierAndForgetsHistogram)
{
    PDisplayImage img;
    Fake(&img, 26, 8);
    _ImgStruct out = {6, 4, &ICS_sRGB, 0, nullptr, nullptr};
    const _ImgRect dark = {0, 6, 0, 4};
    double mult = 0;
    ASSERT_TRUE(img.GetSubimage(&out, &dark, &mult));
    EXPECT_GT(mult, 0);
    // The histogram of a metered region describes that region alone, so it must not remain for a
    // later mapping of the whole picture.
    EXPECT_EQ(img.CurrentFrame()->tms->histogram, nullptr);
    PfreeImage(&out);
    out = {6, 4, &ICS_sRGB, 0, nullptr, nullptr};
    // Reaches x = 30 in a picture 26 wide, so the call fails instead of metering the part inside.
    const _ImgRect outside = {20, 30, 0, 4};
    EXPECT_FALSE(img.GetSubimage(&out, &outside, &mult));
}

TEST_F(DispMap, MesopicChangeReloadsHumanFlagsReachTheState)
{
    PDisplayImage img;
    Fake(&img, 8, 6);
    const int loads = img.CurrentFrame()->RestoreCount();
    // The mesopic shift belongs to the conversion of colours into brightness, which happens while
    // loading, so a frame already in memory has to be read again. In the low three flag bits, 3
    // means human contrast and mesopic are on and linear is off.
    img.SetTMFlags(TM_F_HCONTR | TM_F_MESOPIC);
    _ImgStruct out = {8, 6, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    EXPECT_GT(img.CurrentFrame()->RestoreCount(), loads);
    EXPECT_EQ(img.CurrentFrame()->tms->flags & 7, 3);
    PfreeImage(&out);
}

// A 16-bit grey TIFF as a scanner writes one, without a gamma of its own.
std::string GreyTiff16(const std::string& p, int w, int h, const std::function<int(int, int)>& f)
{
    TIFF* tif = TIFFOpen(p.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    // The path is returned even if the file could not be created; the failure is already recorded,
    // and the caller's own load check then stops the test.
    if (!tif)
        return p;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uint16_t> row((size_t)w);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            row[(size_t)x] = (uint16_t)f(x, y);
        EXPECT_EQ(TIFFWriteScanline(tif, row.data(), (uint32_t)y, 0), 1);
    }
    TIFFClose(tif);
    return p;
}

// The distinct grey levels of a mapped grey picture shown in RGB.
std::set<int> Levels(const _ImgStruct& im)
{
    std::set<int> v;
    for (int y = 0; y < im.yres; y++)
        for (int x = 0; x < im.xres; x++)
            v.insert(im.img[(size_t)y * im.rowsize + 3 * (size_t)x]);
    // Reads the first byte of each pixel, enough for a grey picture whose channels are equal.
    return v;
}

// Dark, flat and nearly empty pictures (16-bit grey TIFFs, a black
// Radiance picture) are mapped in every exposure mode: Auto, Human, Local
// and a manual exposure brighter and darker, without a mapping failure or
// a tone-mapping error. A picture with more than one level of light shows
// more than one level; a picture without light is black. Human vision
// sees nothing of a scene this dark (about 1e-8 cd/m2 at a scale of 1)
// when its range is too narrow for the histogram to spread it, so there
// only the mapping is asked for.
TEST_F(DispMap, DarkAndFlatSixteenBitGreyPicturesAreShown)
{
    const int W = 40, H = 30;
    const auto tiff = [&](std::function<int(int, int)> f) {
        // Returns a function that writes the file when called. The TIFF cases share one file name,
        // so each must be written just before it is loaded; f is captured by copy because it
        // outlives this call.
        return [this, f] { return GreyTiff16(dir.File("g16.tif"), W, H, f); };
    };
    // RGBE codes a pixel of 0 as a very low brightness, not as none
    const auto blackRadiance = [this] {
        _ImgColorSpace cs = ICS_RGB709;
        cs.dtype = IDTfloat;
        cs.format = IPFrgb;
        _ImgStruct im = MakeImage<float>(W, H, &cs, [](int, int, int) { return 0.f; });
        const std::string p = dir.File("black.hdr");
        EXPECT_TRUE(WritePicture(IWInterfaceRad, p, im));
        PfreeImage(&im);
        return p;
    };
    struct Case {
        const char* name;
        std::function<std::string()> write;
        int levels; // at least, in each mode; 0: all black
        bool human; // shown with human vision too
    } cases[] = {
        {"dark, 0 to 30 of 65535", tiff([](int x, int y) { return (x * 7 + y * 13) % 31; }), 3,
         true},
        {"all zero", tiff([](int, int) { return 0; }), 0, true},
        {"constant", tiff([](int, int) { return 20; }), 1, false},
        {"one value above zero", tiff([](int x, int y) { return x == 3 && y == 2 ? 5 : 0; }), 2,
         false},
        {"two values", tiff([](int x, int y) { return (x + y) % 2 ? 30 : 1; }), 2, false},
        {"black Radiance picture", blackRadiance, 0, true},
    };
    const _ImgRect part = {0, 20, 0, 15};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(RecordOf(c.write())));
        ASSERT_TRUE(img.IsHDR());
        struct Mode {
            const char* name;
            int flags;
            const _ImgRect* local;
            double exposure; // times the automatic multiplier, 0 for none
        } modes[] = {{"Auto", 0, nullptr, 0},
                     {"Human", TM_F_HCONTR | TM_F_MESOPIC, nullptr, 0},
                     {"Local", 0, &part, 0},
                     {"Exp +", TM_F_LINEAR, nullptr, 2},
                     {"Exp -", TM_F_LINEAR, nullptr, 0.5}};
        double automatic = 0;
        // The order of the modes matters: Auto comes first and leaves its multiplier, from which
        // the two manual modes take twice and half.
        for (const Mode& m : modes) {
            SCOPED_TRACE(m.name);
            img.SetTMFlags(m.flags);
            if (m.exposure > 0) {
                ASSERT_GT(automatic, 0);
                ASSERT_TRUE(img.SetFixedLinear(automatic * m.exposure));
            }
            // A local mode gets an output of the region's own size, 20 x 15 here, so no scaling
            // comes in.
            const int w = m.local ? m.local->xright - m.local->xleft : W;
            const int h = m.local ? m.local->ybottom - m.local->ytop : H;
            _ImgStruct out = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
            double mult = 0;
            ASSERT_TRUE(img.GetSubimage(&out, m.local, &mult));
            EXPECT_GT(mult, 0);
            // Local also runs with flags 0, so the region is tested too; otherwise its multiplier
            // would replace the one from Auto.
            if (m.flags == 0 && !m.local)
                automatic = mult;
            const std::set<int> levels = Levels(out);
            if ((m.flags & TM_F_HCONTR) && !c.human) {
                // mapped, dark as the eye would find it
            } else if (c.levels == 0) {
                EXPECT_EQ(levels, std::set<int>{0});
            } else {
                EXPECT_GE((int)levels.size(), c.levels);
                EXPECT_GT(*levels.rbegin(), 0) << "light shows";
            }
            PfreeImage(&out);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("tone mapping"), std::string::npos) << err;
        EXPECT_EQ(err.find("out of memory"), std::string::npos) << err;
        EXPECT_FALSE(msgs.Has("Cannot map HDR pixels in MapSubimage"));
        EXPECT_FALSE(msgs.Has("Cannot set fixed linear tone-mapping"));
        // Cleared after each picture, so a mapping failure is reported under the picture that
        // caused it.
        msgs.Clear();
    }
}

TEST_F(DispMap, FalseColourAutomaticAndFixedScales)
{
    PDisplayImage img;
    Fake(&img, 26, 8);
    double lim[2];
    // The result tells whether the limits are fixed. On the automatic scale it is false, yet after
    // a mapping the limits in use are still filled in.
    EXPECT_FALSE(img.GetFCLimits(lim));
    EXPECT_TRUE(img.FalseColorOn(0, 0));
    EXPECT_EQ(img.GetFCMode(), 0);
    _ImgStruct out = {26, 8, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    PfreeImage(&out);
    EXPECT_FALSE(img.GetFCLimits(lim)) << "follows the mapping";
    EXPECT_GT(lim[1], 0);

    // A lower limit above zero asks for a logarithmic scale, and 0 for a linear one. The limits go
    // through brightness steps of about 0.4 percent, so 1000 may come back about 4 off, within the
    // margin of 5.
    EXPECT_TRUE(img.FalseColorOn(1000, 1));
    ASSERT_TRUE(img.GetFCLimits(lim));
    EXPECT_NEAR(lim[0], 1, 0.01);
    EXPECT_NEAR(lim[1], 1000, 5);
    // The return value says whether anything changed, so repeating the same limits gives false
    // although false colour stays on.
    EXPECT_FALSE(img.FalseColorOn(1000, 1)) << "nothing changed";
    EXPECT_TRUE(img.FalseColorOn(1000, 0)) << "back to linear";
    ASSERT_TRUE(img.GetFCLimits(lim));
    EXPECT_EQ(lim[0], 0);
    img.FalseColorDone();
    EXPECT_FALSE(img.FalseColorIsOn());

    PDisplayImage eight;
    ASSERT_TRUE(eight.SetImage(RecordOf(Grey8("e.tif", 4, 4, [](int, int) { return 9; }))));
    EXPECT_FALSE(eight.FalseColorOn(1000, 1)) << "not for 8-bit pictures";
}

} // namespace
