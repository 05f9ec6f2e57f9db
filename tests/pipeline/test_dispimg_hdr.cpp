/*
 * Loads pictures into the viewer's display image and checks the frame that results: its bytes per
 * pixel, the tone-mapping state beside it, and what is left after a failed load. Pictures in real
 * formats come from the fixture's Write, while odd layouts, tilings, sizes and read failures come
 * from a fake format described by a FakeSpec. The fixture registers the readers first, since files
 * are opened through them. A test then makes a record for the path, hands it to SetImage and looks
 * at the current frame, a mapped subimage or the result of CheckLoad.
 */
#include <gtest/gtest.h>

#include "dispimg_util.h"
#include "pdispimg.h"
#include "support/msgcapture.h"

using namespace dispt;

namespace {

class DispHDR : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }

    // A float picture spanning 1:4096 in each channel.
    std::string Write(const IWInterface& wr, const std::string& name, const _ImgColorSpace* cs,
                      int quality, const char* version = nullptr)
    {
        const std::string p = dir.File(name);
        bool ok;
        if (cs->dtype == IDTushort) {
            // The largest sample at this size is 64 + 23 * 997 + 15 * 131 + 2 * 50 = 25060, so the
            // modulo does not wrap and the values fit 16 bits.
            _ImgStruct im = MakeImage<uint16_t>(
                W, H, cs, [](int x, int y, int c) { return 64 + (x * 997 + y * 131 + c * 50) % 60000; });
            ok = WritePicture(wr, p, im, quality, 0, version);
            PfreeImage(&im);
        } else {
            // Exponents run from -6 to 6, so channel 0 spans 1/64 to 64; channels 1 and 2 are 1.2
            // and 1.4 times that, which keeps the pixels from being neutral.
            _ImgStruct im = MakeImage<float>(W, H, cs, [](int x, int y, int c) {
                return std::pow(2.0, (x + y) % 13 - 6) * (1 + 0.2 * c);
            });
            ok = WritePicture(wr, p, im, quality, 0, version);
            PfreeImage(&im);
        }
        // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns
        // void.
        EXPECT_TRUE(ok) << name;
        return p;
    }
    static const int W = 24, H = 16;
    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

// Works on a copy, so shared spaces such as ICS_RGB709 keep their own sample type and layout.
_ImgColorSpace Space(const _ImgColorSpace& base, int dtype, int format)
{
    _ImgColorSpace cs = base;
    cs.dtype = dtype;
    cs.format = format;
    return cs;
}

// Tries the direct load alone on a fresh frame of img.
bool LoadsDirectly(PDisplayImage* img, const std::string& path)
{
    _ImgReader* r = PopenImageF(path.c_str(), 1, nullptr);
    if (!r)
        return false;
    PDisplayList frame(img, 0);
    // Static storage keeps the primaries alive for as long as the tone-mapping state may point at
    // them.
    static RGBPRIMS display;
    std::memcpy(display, img->DisplaySpace()->chromaticities, sizeof display);
    frame.tms = tmInit(TM_F_NOSTDERR, display, 2.2);
    // Called by itself because SetImage also succeeds for files the direct path refuses, which
    // would hide the path taken.
    const bool ok = frame.LoadHDRspecial(r);
    if (ok) {
        EXPECT_EQ(frame.GetSize(), (unsigned long)r->xres * r->yres * 5) << path;
        frame.Free();
    }
    r->ri->close(r);
    return ok;
}

// The 24 x 16 picture needs 1920 bytes at five a pixel and 768 at two. The TIFF rows vary the
// writer's quality and colour space, and g22 and g10 differ only in the version string, which is
// enough to turn the direct load off.
TEST_F(DispHDR, FormatsLoadAtFiveBytesAPixelDirectWhereRoutinesReadThem)
{
    const _ImgColorSpace rgbF = Space(ICS_RGB709, IDTfloat, IPFrgb);
    const _ImgColorSpace greyF = Space(ICS_RGB709, IDTfloat, IPFgray);
    const _ImgColorSpace rgb16 = Space(ICS_sRGB, IDTushort, IPFrgb);
    struct Case {
        std::string path;
        bool direct;
        int bytes;
    } cases[] = {
        {Write(IWInterfaceEXR, "a.exr", &rgbF, 100), false, 5},
        {Write(IWInterfaceRad, "a.hdr", &rgbF, 100), true, 5},
        {Write(IWInterfaceTIFF, "luv24.tif", &rgbF, 50), true, 5},
        {Write(IWInterfaceTIFF, "luv32.tif", &rgbF, 70), true, 5},
        {Write(IWInterfaceTIFF, "logl.tif", &greyF, 70), false, 2},
        {Write(IWInterfaceTIFF, "float.tif", &rgbF, 100), false, 5},
        {Write(IWInterfaceTIFF, "g22.tif", &rgb16, 100), true, 5},
        {Write(IWInterfaceTIFF, "g10.tif", &rgb16, 100, "dcraw 9"), false, 5},
    };
    for (const Case& c : cases) {
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(RecordOf(c.path))) << c.path;
        ASSERT_TRUE(img.IsHDR()) << c.path;
        EXPECT_EQ(img.CurrentFrame()->GetSize(), (unsigned long)W * H * c.bytes) << c.path;
        // LoadsDirectly expects a five-byte frame when it succeeds, so the two-byte case stays out
        // and its direct value is not read.
        if (c.bytes == 5) {
            EXPECT_EQ(LoadsDirectly(&img, c.path), c.direct) << c.path;
        }
        // The pixel pointer starts null; GetSubimage supplies the buffer and the caller releases
        // it with PfreeImage.
        _ImgStruct out = {W, H, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr)) << c.path;
        PfreeImage(&out);
    }
    EXPECT_EQ(msgs.Count(DMCassert), 0);
}

TEST_F(DispHDR, GreyLogLuminanceTiffHasNoColourBytes)
{
    const _ImgColorSpace greyF = Space(ICS_RGB709, IDTfloat, IPFgray);
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(Write(IWInterfaceTIFF, "l.tif", &greyF, 70))));
    ASSERT_TRUE(img.IsHDR());
    PDisplayList* f = img.CurrentFrame();
    EXPECT_TRUE(f->tms->flags & TM_F_BW);
    // The brightness and colour views are read between GetPointers and FreePointers. A null colour
    // view beside a brightness view is what a grey frame looks like.
    ASSERT_TRUE(f->GetPointers());
    EXPECT_EQ(f->c_img.img, nullptr);
    EXPECT_NE(f->l_img.img, nullptr);
    f->FreePointers();
    _ImgStruct out = {W, H, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(img.GetSubimage(&out, nullptr, nullptr));
    EXPECT_EQ(out.img[3], out.img[4]) << "grey expanded to RGB";
    PfreeImage(&out);
}

// Tiles of 16 over 40 x 30 make three columns and two rows, the last column 8 pixels wide and the
// last row 14 high. The specs differ only in tile size, so a tile copied past its clipped edge
// would show as a byte difference.
TEST_F(DispHDR, EdgeTilesClippedToThePicture)
{
    FakeSpec s;
    s.w = 40;
    s.h = 30;
    s.dtype = IDTfloat;
    PDisplayImage whole, tiled;
    ASSERT_TRUE(whole.SetImage(RecordOf(WriteFake(dir, "w.bvfake", s))));
    s.tilew = s.tileh = 16;
    ASSERT_TRUE(tiled.SetImage(RecordOf(WriteFake(dir, "t.bvfake", s))));
    ASSERT_TRUE(whole.IsHDR() && tiled.IsHDR());
    PDisplayList* a = whole.CurrentFrame();
    PDisplayList* b = tiled.CurrentFrame();
    ASSERT_EQ(a->GetSize(), b->GetSize());
    EXPECT_EQ(std::memcmp(a->Memory(), b->Memory(), a->GetSize()), 0);
}

TEST_F(DispHDR, StoNitsFromHeaderUnlessRecordHasOne)
{
    FakeSpec s;
    s.dtype = IDTfloat;
    s.stonits = 179;
    const std::string p = WriteFake(dir, "s.bvfake", s);
    struct Case {
        float own, expect;
    } cases[] = {{0, 179}, {2, 2}, {-1, 179}, {NAN, 179}};
    // An own value of 0 leaves the field unset, while -1 and NaN are stored but give way to the
    // header's 179. Only the 2 wins over the header, and the value in force also ends up in the
    // image's record.
    for (const Case& c : cases) {
        DBRecord rec = RecordOf(p);
        rec.ClearField(FieldIndex(rec, PDBFstonits));
        if (c.own != 0)
            SetFloat(&rec, PDBFstonits, c.own);
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(rec));
        ASSERT_TRUE(img.IsHDR());
        EXPECT_FLOAT_EQ((float)img.GetSF(), c.expect) << c.own;
        EXPECT_FLOAT_EQ(PDBgetField(img.GetRec(), PDBFstonits).GetFloat(0), c.expect) << c.own;
    }
}

// XYZ input is marked by null input primaries, the tone-mapping library's convention, while RGB
// and grey carry real ones. Grey frames drop to two bytes a pixel and set the black-and-white
// flag, whatever the sample type.
TEST_F(DispHDR, GeneralPathSpacesAndSampleTypes)
{
    struct Case {
        int dtype, format;
        bool primaries;
        unsigned long bytes;
    } cases[] = {{IDTfloat, IPFxyz, false, 5},
                 {IDTfloat, IPFrgb, true, 5},
                 {IDTushort, IPFrgb, true, 5},
                 {IDTushort, IPFgray, true, 2},
                 {IDTfloat, IPFgray, true, 2}};
    for (const Case& c : cases) {
        FakeSpec s;
        s.dtype = c.dtype;
        s.format = c.format;
        PDisplayImage img;
        ASSERT_TRUE(img.SetImage(RecordOf(WriteFake(dir, "x.bvfake", s))));
        ASSERT_TRUE(img.IsHDR()) << c.dtype << c.format;
        PDisplayList* f = img.CurrentFrame();
        EXPECT_EQ(f->tms->inputPrimaries != nullptr, c.primaries);
        EXPECT_EQ(f->GetSize(), c.bytes * s.w * s.h);
        EXPECT_EQ(bool(f->tms->flags & TM_F_BW), c.bytes == 2);
    }
}

TEST_F(DispHDR, OversizeAndFailingReadsLeaveNoBlock)
{
    FakeSpec s;
    s.dtype = IDTfloat;
    s.w = s.h = 2000000000; // the byte count overflows 64 bits
    PDisplayImage huge;
    // SetImage still succeeds at this size; the refusal comes from CheckLoad, when the frame's
    // memory is needed.
    ASSERT_TRUE(huge.SetImage(RecordOf(WriteFake(dir, "huge.bvfake", s))));
    EXPECT_FALSE(huge.CheckLoad());
    EXPECT_EQ(msgs.Count(DMCparameter, "Image too big to fit in memory"), 1);
    {
        Budget budget(64 << 20);
        // At five bytes a pixel this is 2e11 bytes, and divided by 1048576 it rounds to the 190735
        // MB in the message.
        s.w = s.h = 200000; // 200 GB: more than the whole budget
        PDisplayImage big;
        ASSERT_TRUE(big.SetImage(RecordOf(WriteFake(dir, "big.bvfake", s))));
        EXPECT_FALSE(big.CheckLoad());
        EXPECT_EQ(msgs.Count(DMCparameter,
                             "Image too big for memory: 200000 x 200000 pixels need 190735 MB, "
                             "more than the 1024 MB allowed (raise Memory Usage in Edit > Preferences)"),
                  1)
            << msgs.Dump();
    }
    // Small enough to fit, so this load gets past the size checks and fails in the read itself.
    // The frame must then hold neither bytes nor a tone-mapping state.
    s.w = 8;
    s.h = 6;
    s.failRead = 1;
    PDisplayImage bad;
    ASSERT_TRUE(bad.SetImage(RecordOf(WriteFake(dir, "bad.bvfake", s))));
    EXPECT_FALSE(bad.CheckLoad());
    EXPECT_EQ(bad.CurrentFrame()->GetSize(), 0u);
    EXPECT_EQ(bad.CurrentFrame()->tms, nullptr);
}

TEST_F(DispHDR, LaterFramesNeverLoadDirectly)
{
    const _ImgColorSpace rgbF = Space(ICS_RGB709, IDTfloat, IPFrgb);
    const std::string p = Write(IWInterfaceRad, "f.hdr", &rgbF, 100);
    PDisplayImage img;
    ASSERT_TRUE(img.SetImage(RecordOf(p)));
    _ImgReader* r = PopenImageF(p.c_str(), 1, nullptr);
    ASSERT_NE(r, nullptr);
    // Frame 1 of the same kind of Radiance file that loads directly as frame 0. The state is set
    // up as for a direct load, so the frame number is what makes the difference.
    PDisplayList second(&img, 1);
    second.tms = tmInit(TM_F_NOSTDERR, nullptr, 2.2);
    EXPECT_FALSE(second.LoadHDRspecial(r));
    r->ri->close(r);
}

} // namespace
