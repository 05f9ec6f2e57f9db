// The pixels an HDR picture shows: fitted to a window in each exposure
// mode, after manual exposure steps, cropped and turned, and in a fresh
// view of a record that another view shows with its own exposure. The
// digests were taken from a build known to be right: a faster mapping,
// resampling or frame sharing must give back every byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "dispimg_util.h"
#include "pimagering.h"

using namespace dispt;

namespace {

uint64_t pixelDigest(const _ImgStruct& im)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < im.yres; y++) {
        const uchar* row = im.img + (size_t)y * im.rowsize;
        for (int i = 0; i < im.xres * 3; i++)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    return h;
}

// Twelve stops of light in ramps and stripes, colours that differ by channel.
std::string WriteScene(const std::string& path, int w, int h)
{
    _ImgColorSpace cs = ICS_RGB709;
    cs.dtype = IDTfloat;
    cs.format = IPFrgb;
    _ImgStruct im = MakeImage<float>(w, h, &cs, [](int x, int y, int c) {
        const double stops = ((x * 7 + y * 3) % 3000) / 250.0 - 8;
        const double stripe = ((x / 9 + y / 5) % 4 == 0) ? 3.0 : 1.0;
        return std::exp2(stops) * stripe * (0.6 + 0.3 * c + 0.1 * ((x + c * 11) % 7));
    });
    EXPECT_TRUE(WritePicture(IWInterfaceEXR, path, im));
    PfreeImage(&im);
    return path;
}

uint64_t Shown(PImageRing* view, int w, int h)
{
    _ImgStruct out = {w, h, &ICS_sRGB, 0, nullptr, nullptr};
    static const uchar black[3] = {0, 0, 0};
    EXPECT_TRUE(view->MapImage(&out, black, nullptr));
    const uint64_t d = out.img ? pixelDigest(out) : 0;
    PfreeImage(&out);
    return d;
}

uint64_t FittedManual(PImageRing* view, int mode, double multiplier)
{
    view->SetZoomToFit();
    view->SetExposureMode(mode);
    view->SetExposure(multiplier);
    return Shown(view, 800, 450);
}

uint64_t FittedAlone(const DBRecord& rec)
{
    PImageRing view(rec, nullptr);
    view.SetZoomToFit();
    return Shown(&view, 800, 450);
}

class HdrViewDigest : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterReaders();
        path = WriteScene(dir.File("scene.exr"), 1603, 1001);
    }
    bvtest::TempDir dir;
    std::string path;
};

TEST_F(HdrViewDigest, ModesAndExposureStepsKeepTheirBytes)
{
    struct Case {
        const char* what;
        int mode;
        double multiplier; // manual exposure, 0 for none
        uint64_t digest;
    } cases[] = {
        {"auto", PEMauto, 0, 0xc93416a16f6a1297ull},
        {"auto human", PEMauto | PEMhuman, 0, 0x5c4a0a93fa617301ull},
        {"step up", 0, std::exp2(1 / 3.0), 0xebddb69c20a59e29ull},
        {"step back", 0, 1.0, 0x3c237126240106d8ull},
        {"two stops", 0, 4.0, 0x9100e3a441014d48ull},
    };
    PImageRing view(RecordOf(path), nullptr);
    ASSERT_TRUE(view.IsHDR());
    view.SetZoomToFit();
    for (const Case& c : cases) {
        view.SetExposureMode(c.mode);
        if (c.multiplier > 0)
            view.SetExposure(c.multiplier);
        const uint64_t d = Shown(&view, 640, 360);
        EXPECT_EQ(d, c.digest) << c.what << std::hex << ": 0x" << d;
    }
}

TEST_F(HdrViewDigest, CroppedTurnedAndZoomedViewsKeepTheirBytes)
{
    DBRecord rec = RecordOf(path);
    SetInts(&rec, PDBFcrop, {101, 57, 1500, 940});
    SetInts(&rec, PDBForient, {90});
    PImageRing view(rec, nullptr);
    view.SetZoomToFit();
    uint64_t d = Shown(&view, 360, 640);
    EXPECT_EQ(d, 0x7a08551dea7df234ull) << std::hex << "turned: 0x" << d;
    view.SetZoomRatio(1, 1);
    d = Shown(&view, 500, 300);
    EXPECT_EQ(d, 0x4a2d5e1d2f49fb2cull) << std::hex << "one to one: 0x" << d;
}

// A second view of a record starts from the defaults whatever the first
// one shows, as the full-screen panel's temporary view does.
TEST_F(HdrViewDigest, FreshViewBesideAManualExposureShowsTheDefaults)
{
    const DBRecord rec = RecordOf(path);
    const uint64_t alone = FittedAlone(rec);
    PImageRing shown(rec, nullptr);
    const uint64_t manual = FittedManual(&shown, PEMhuman, 3.0);
    PImageRing fresh(shown.GetRec(), nullptr);
    fresh.SetZoomToFit();
    EXPECT_EQ(Shown(&fresh, 800, 450), alone);
    EXPECT_NE(manual, alone);
    EXPECT_EQ(Shown(&shown, 800, 450), manual) << "the first view keeps its exposure";
}

// The copy needs no file: the picture is gone when the second view loads.
TEST_F(HdrViewDigest, SecondViewCopiesTheLoadedFrameAndShowsTheDefaults)
{
    const DBRecord rec = RecordOf(path);
    const uint64_t alone = FittedAlone(rec);
    PImageRing shown(rec, nullptr);
    const uint64_t manual = FittedManual(&shown, 0, 3.0);
    ASSERT_EQ(std::remove(path.c_str()), 0);

    PImageRing fresh(shown.GetRec(), nullptr);
    ASSERT_TRUE(fresh.CopyLoadedFrame(&shown));
    fresh.SetZoomToFit();
    EXPECT_EQ(Shown(&fresh, 800, 450), alone);
    EXPECT_EQ(Shown(&shown, 800, 450), manual);
    EXPECT_EQ(FittedManual(&fresh, 0, 3.0), manual) << "the copy takes the same exposure";
}

// A borrowed frame shows the same pixels without a copy; the lender's
// frame stays resident while lent and is free again after.
TEST_F(HdrViewDigest, BorrowedFrameShowsTheDefaultsAndIsGivenBack)
{
    const DBRecord rec = RecordOf(path);
    const uint64_t alone = FittedAlone(rec);
    PImageRing shown(rec, nullptr);
    const uint64_t manual = FittedManual(&shown, 0, 3.0);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    PDisplayList* lent = shown.CurrentFrame();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lent->InUse(), 0);
    {
        PImageRing fresh(shown.GetRec(), nullptr);
        ASSERT_TRUE(fresh.BorrowLoadedFrame(&shown));
        EXPECT_EQ(fresh.CurrentFrame()->Memory(), lent->Memory()) << "no copy";
        EXPECT_GT(lent->InUse(), 0);
        fresh.SetZoomToFit();
        EXPECT_EQ(Shown(&fresh, 800, 450), alone);
        EXPECT_EQ(Shown(&shown, 800, 450), manual);
    }
    EXPECT_EQ(lent->InUse(), 0);
    EXPECT_EQ(Shown(&shown, 800, 450), manual);
}

TEST_F(HdrViewDigest, CopyRefusedForAnotherPictureOrOtherColourBytes)
{
    const DBRecord rec = RecordOf(path);
    PImageRing unloaded(rec, nullptr);
    PImageRing target(rec, nullptr);
    EXPECT_FALSE(target.CopyLoadedFrame(&unloaded)) << "nothing decoded to copy";

    PImageRing human(rec, nullptr);
    human.SetExposureMode(PEMauto | PEMhuman);
    Shown(&human, 64, 40);
    EXPECT_FALSE(target.CopyLoadedFrame(&human)) << "colour bytes made for mesopic vision";

    PImageRing plain(rec, nullptr);
    Shown(&plain, 64, 40);
    DBRecord other = rec;
    SetInts(&other, PDBFnbytes, {12345});
    PImageRing changed(other, nullptr);
    EXPECT_FALSE(changed.CopyLoadedFrame(&plain)) << "another file's length";
    EXPECT_TRUE(target.CopyLoadedFrame(&plain));
    EXPECT_FALSE(target.CopyLoadedFrame(&plain)) << "already loaded";
}

} // namespace
