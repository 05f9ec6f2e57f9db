// OpenEXR pictures whose chromaticities are not Rec. 709, written by the
// OpenEXR library itself: the same scene stored in Rec. 709 and in another
// set of primaries shows the same in the viewer and in the thumbnail, and
// HDR merging converts what it can and names the file it cannot take.
#include <gtest/gtest.h>

#include <ImfChromaticities.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "colormat.h"
#include "dispimg_util.h"
#include "phdrimg.h"
#include "pimagecache.h"
#include "pimagering.h"
#include "pthumb.h"
#include "readexr.h"
#include "support/msgcapture.h"
#include "writetiff.h"

using namespace dispt;

namespace {

const int W = 96, H = 64;

// Linear Rec. 709 colours of the scene: a red flower, saturated primaries
// and secondaries, white, grey and a dark patch.
const float kPatches[8][3] = {{0.60f, 0.04f, 0.05f}, {0.90f, 0.02f, 0.02f}, {0.05f, 0.50f, 0.08f},
                              {0.03f, 0.05f, 0.70f}, {0.80f, 0.70f, 0.05f}, {1.00f, 1.00f, 1.00f},
                              {0.18f, 0.18f, 0.18f}, {0.02f, 0.03f, 0.02f}};

// Scene pixel (x, y) in linear Rec. 709: 4 by 2 patches, each lit from
// a third to three times in a smooth ramp of its own, so that the tone
// curve has a range to map and no light level stands alone.
void scene709(int x, int y, float rgb[3])
{
    const int pw = W / 4, ph = H / 2;
    const float* p = kPatches[(y / ph) * 4 + x / pw];
    const float u = (float)((y % ph) * pw + x % pw) / (pw * ph - 1);
    const float light = std::pow(2.f, 3.2f * u - 1.6f);
    for (int c = 0; c < 3; c++)
        rgb[c] = p[c] * light;
}

Imf::Chromaticities chroma(const float p[8])
{
    return Imf::Chromaticities(Imath::V2f(p[0], p[1]), Imath::V2f(p[2], p[3]),
                               Imath::V2f(p[4], p[5]), Imath::V2f(p[6], p[7]));
}

const float kRec709[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
const float kXYZ[8] = {1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f / 3, 1.f / 3};
const float kP3[8] = {0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f};
const float kACES[8] = {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.0770f, 0.32168f, 0.33767f};

struct Primaries {
    const char* name;
    const float* prims;
    bool xyz;    // the library's own conversion, which adapts no white
    float alpha; // 1: no alpha channel; else colour stored premultiplied
};

const Primaries kCases[] = {
    {"copy", kRec709, false, 1},
    {"xyz", kXYZ, true, 1},
    {"xyza", kXYZ, true, 0.5f},
    {"p3", kP3, false, 1},
    {"aces", kACES, false, 1},
};

void toRGBPRIMS(RGBPRIMS out, const float p[8])
{
    for (int i = 0; i < 8; i++)
        out[i / 2][i % 2] = p[i];
}

// The matrix that takes the scene's Rec. 709 values into the case's space:
// for CIE XYZ the library's RGBtoXYZ, as the public sample files were made;
// for RGB primaries the program's own white-adapting conversion.
void sceneMatrix(const Primaries& c, COLORMAT m)
{
    RGBPRIMS from, to;
    toRGBPRIMS(from, kRec709);
    toRGBPRIMS(to, c.prims);
    if (!c.xyz) {
        ASSERT_TRUE(comprgb2rgbWBmat(m, from, to));
        return;
    }
    const Imath::M44f x = Imf::RGBtoXYZ(chroma(kRec709), 1.f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = x[j][i]; // the library multiplies row vectors
}

// The scene written by the library, its values converted by m (null: as
// they are) and the file labelled with prims (null: no chromaticities).
std::string writeScene(const std::string& path, const float* prims, const COLORMAT m,
                       float alpha = 1)
{
    Imf::Header hdr(W, H, 1.f, Imath::V2f(0, 0), 1.f, Imf::INCREASING_Y, Imf::PIZ_COMPRESSION);
    if (prims)
        Imf::addChromaticities(hdr, chroma(prims));
    std::vector<Imf::Rgba> px((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float rgb[3], out[3];
            scene709(x, y, rgb);
            if (m)
                colortrans(out, const_cast<float(*)[3]>(m), rgb);
            else
                std::copy(rgb, rgb + 3, out);
            px[(size_t)y * W + x] =
                Imf::Rgba(out[0] * alpha, out[1] * alpha, out[2] * alpha, alpha);
        }
    Imf::RgbaOutputFile file(path.c_str(), hdr, alpha < 1 ? Imf::WRITE_RGBA : Imf::WRITE_RGB);
    file.setFrameBuffer(px.data(), 1, W);
    file.writePixels(H);
    return path;
}

class ExrPrimaries : public testing::Test {
protected:
    void SetUp() override { RegisterReaders(); }

    std::string rec709() { return writeScene(dir.File("rec709.exr"), kRec709, nullptr); }
    std::string twin(const Primaries& c)
    {
        COLORMAT m;
        sceneMatrix(c, m);
        return writeScene(dir.File(std::string(c.name) + ".exr"), c.prims, m, c.alpha);
    }

    bvtest::TempDir dir;
    bvtest::MessageCapture msgs;
};

// The picture as the viewer renders it: sRGB display, its range and
// maximum, fitted into a window of the picture's size.
_ImgStruct viewed(const std::string& path)
{
    PImageRing v(RecordOf(path), nullptr);
    _ImgStruct out = {W, H, &ICS_sRGB, 0, nullptr, nullptr};
    EXPECT_TRUE(v.Ready()) << path;
    if (!v.Ready())
        return out;
    v.SetDisplaySpace(&ICS_sRGB, 32, 100);
    const uchar matte[3] = {0, 0, 0};
    EXPECT_TRUE(v.RenderImage(&out, matte, nullptr)) << path;
    return out;
}

// Largest difference of two 8-bit RGB pictures of one size, and where.
struct Difference {
    int most = 256, x = -1, y = -1;
};

Difference compare(const _ImgStruct& a, const _ImgStruct& b)
{
    Difference d;
    if (!a.img || !b.img || a.xres != b.xres || a.yres != b.yres)
        return d;
    d.most = 0;
    for (int y = 0; y < a.yres; y++)
        for (int x = 0; x < a.xres * 3; x++) {
            const int e = std::abs(a.img[(size_t)y * a.rowsize + x] - b.img[(size_t)y * b.rowsize + x]);
            if (e > d.most) {
                d.most = e;
                d.x = x / 3;
                d.y = y;
            }
        }
    return d;
}

// The saturated patches must show as saturated: red well above green in
// the red flower, at any size of the picture.
bool redFlower(const _ImgStruct& im)
{
    if (!im.img)
        return false;
    const uchar* p = im.img + (size_t)(im.yres / 4) * im.rowsize + (size_t)(im.xres / 8) * 3;
    return p[0] > 2 * p[1] + 40;
}

// The file as the only exposure of mk, calibrated, with a linear response
// adopted and nothing left to solve.
bool loneLinearExposure(PHDImageMaker* mk, const std::string& path)
{
    DBRecord rec = RecordOf(path);
    rec.SetField(PDBFstonits, 100.f);
    if (!mk->NewCacheImage()->SetImage(rec, false))
        return false;
    DBRecord resp(&CDBFInfo);
    const float linear[2] = {0, 1};
    for (int ch = CDBFred; ch <= CDBFblue; ch++)
        resp.SetField(ch, linear, 2);
    mk->wanted = 0;
    return mk->SetResponse(resp);
}

} // namespace

TEST_F(ExrPrimaries, ReaderKeepsOrConvertsThePrimaries)
{
    // XYZ values come back as the Rec. 709 scene; other primaries keep
    // their own values and say so in the colour space.
    const std::string ref = rec709();
    _ImgReader* r709 = ERopen(ref.c_str());
    ASSERT_NE(r709, nullptr);
    for (const Primaries& c : kCases) {
        const std::string p = twin(c);
        _ImgReader* ir = ERopen(p.c_str());
        ASSERT_NE(ir, nullptr) << c.name;
        EXPECT_EQ(ir->errcode, 0) << c.name << ": " << ir->errmsg;
        EXPECT_EQ(ir->cs.format, IPFrgb) << c.name;
        _ImgColorSpace want = ICS_RGB709;
        if (!c.xyz)
            toRGBPRIMS(want.chromaticities, c.prims);
        EXPECT_TRUE(PmatchColorSpace(&ir->cs, &want, PICMall)) << c.name;
        COLORMAT m;
        sceneMatrix(c, m);
        for (int y = 0; y < H; y += 5) {
            _ImgReadBuf rb = {ir->cs, {0, W, y, y + 1}, 1, nullptr};
            _ImgReadBuf rb709 = {r709->cs, {0, W, y, y + 1}, 1, nullptr};
            ASSERT_EQ(ir->ri->readRec(ir, &rb), 0) << c.name << ": " << ir->errmsg;
            ASSERT_EQ(r709->ri->readRec(r709, &rb709), 0);
            const float* got = (const float*)rb.buf;
            for (int x = 0; x < W; x++) {
                float scene[3], own[3];
                scene709(x, y, scene);
                colortrans(own, m, scene);
                const float* want3 = c.xyz ? scene : own;
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(got[3 * x + k], want3[k], 4e-3f * (1 + want3[k]))
                        << c.name << " at " << x << "," << y << " channel " << k;
            }
            std::free(rb.buf);
            std::free(rb709.buf);
        }
        ERclose(ir);
    }
    ERclose(r709);
}

TEST_F(ExrPrimaries, ViewerShowsEachTwinAsTheRec709Picture)
{
    _ImgStruct ref = viewed(rec709());
    ASSERT_NE(ref.img, nullptr);
    ASSERT_TRUE(redFlower(ref));
    for (const Primaries& c : kCases) {
        _ImgStruct got = viewed(twin(c));
        const Difference d = compare(ref, got);
        EXPECT_LE(d.most, 3) << c.name << " differs by " << d.most << " at " << d.x << "," << d.y;
        EXPECT_TRUE(redFlower(got)) << c.name;
        PfreeImage(&got);
    }
    PfreeImage(&ref);
    EXPECT_TRUE(msgs.Notices().empty()) << msgs.Dump();
}

TEST_F(ExrPrimaries, ThumbnailOfEachTwinIsTheRec709One)
{
    // Plausible RGB primaries keep their native values on the sheet, so
    // only CIE XYZ (and Rec. 709 itself) must give the Rec. 709 thumbnail.
    PThumbnailer tn(dir.path().c_str());
    _ImgStruct ref = {160, 160, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_EQ(tn.GetThumbnail(&ref, RecordOf(rec709())), PTSdone);
    ASSERT_TRUE(redFlower(ref));
    for (const Primaries& c : kCases) {
        _ImgStruct got = {160, 160, &ICS_sRGB, 0, nullptr, nullptr};
        ASSERT_EQ(tn.GetThumbnail(&got, RecordOf(twin(c))), PTSdone) << c.name;
        const Difference d = compare(ref, got);
        if (c.xyz || c.prims == kRec709) {
            EXPECT_LE(d.most, 3) << c.name << " differs by " << d.most << " at " << d.x << "," << d.y;
        }
        EXPECT_TRUE(redFlower(got)) << c.name;
        PfreeImage(&got);
    }
    PfreeImage(&ref);
}

TEST_F(ExrPrimaries, PrimariesThatCannotBeConvertedAreNamedInTheLog)
{
    // XYZ primaries whose white lies on x + y = 1 give no matrix; all
    // zeros are no primaries at all. Both are shown as Rec. 709 and the
    // log names the file; usable ones say nothing.
    const float xyzFlatWhite[8] = {1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.5f, 0.5f};
    const float zeros[8] = {};
    const struct {
        const char* name;
        const float* prims;
        bool named;
    } cases[] = {
        {"flatwhite", xyzFlatWhite, true},
        {"zeros", zeros, true},
        {"xyz", kXYZ, false},
        {"rec709", kRec709, false},
    };
    for (const auto& c : cases) {
        msgs.Clear();
        const std::string p = writeScene(dir.File(std::string(c.name) + ".exr"), c.prims, nullptr);
        _ImgStruct got = viewed(p);
        EXPECT_NE(got.img, nullptr) << c.name;
        EXPECT_EQ(msgs.Contains(DMCwarning, p + ": unusable chromaticities"), c.named)
            << c.name << "\n" << msgs.Dump();
        PfreeImage(&got);
    }
}

TEST_F(ExrPrimaries, HdrMergeNamesAnXyzFileItCannotTakeAsAnExposure)
{
    const std::string xyz = twin(kCases[1]);
    PHDImageMaker mk;
    ASSERT_TRUE(loneLinearExposure(&mk, xyz));
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    EXPECT_FALSE(mk.GetHDImage(&hdr, nullptr));
    EXPECT_TRUE(msgs.Has(DMCparameter, "HDR image exposures must be 24-bit RGB")) << msgs.Dump();
    EXPECT_TRUE(msgs.Contains(DMCparameter, xyz)) << "the file is named\n" << msgs.Dump();
    mk.Done();
}

TEST_F(ExrPrimaries, HdrMergeConvertsExposuresInXyzPrimaries)
{
    // An 8-bit exposure labelled with CIE XYZ primaries: the merged
    // result asked for in Rec. 709 is converted from them.
    _ImgColorSpace xyzLabel = ICS_sRGB;
    toRGBPRIMS(xyzLabel.chromaticities, kXYZ);
    xyzLabel.cstatic = 0;
    _ImgStruct im = MakeImage<uint8_t>(W, H, &xyzLabel, [](int x, int y, int c) {
        return 40 + (x * 3 + y * 5 + c * 60) % 200;
    });
    const std::string path = dir.File("xyz8.tif");
    _ImgWriteBuf wb;
    ASSERT_TRUE(PsetWriteBuf(&wb, &im));
    ASSERT_GT(TiffWriteImage(path.c_str(), &wb), 0);
    PHDImageMaker mk;
    ASSERT_TRUE(loneLinearExposure(&mk, path));
    _ImgReader* ir = PopenImageF(path.c_str(), 1, nullptr);
    ASSERT_NE(ir, nullptr);
    EXPECT_TRUE(PmatchColorSpace(&ir->cs, &xyzLabel, PICMall)) << "the TIFF keeps its primaries";
    ir->ri->close(ir);
    _ImgStruct hdr = {0, 0, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(mk.GetHDImage(&hdr, nullptr)) << msgs.Dump();
    EXPECT_TRUE(msgs.Has(DMCtrace, "Converted HDR color space")) << msgs.Dump();
    COLORMAT m;
    RGBPRIMS from, to;
    toRGBPRIMS(from, kXYZ);
    toRGBPRIMS(to, kRec709);
    ASSERT_TRUE(comprgb2rgbWBmat(m, from, to));
    for (int y = 1; y < H; y += 7)
        for (int x = 1; x < W; x += 5) {
            const uchar* s = im.img + (size_t)y * im.rowsize + 3 * x;
            float lin[3], want[3];
            for (int c = 0; c < 3; c++)
                lin[c] = (s[c] + 0.5f) / 256;
            colortrans(want, m, lin);
            const float* got = (const float*)(hdr.img + (size_t)y * hdr.rowsize) + 3 * x;
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(got[c], want[c], 1e-4f) << x << "," << y << " channel " << c;
        }
    PfreeImage(&hdr);
    PfreeImage(&im);
    mk.Done();
}
