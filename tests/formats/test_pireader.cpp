// The standard reader list, and rendering real files through the registry.
#include "imgreader.h"
#include "picolor.h"

#include "support/msgcapture.h"
#include "support/tempfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(StandardReaders, RegisteredInOrderAndChosenBySuffix)
{
    ASSERT_TRUE(PloadStandardReaders());
    EXPECT_TRUE(PloadStandardReaders()); // again: same indices, nothing added
    const IRInterface* want[] = {&IRInterfaceTIFF, &IRInterfaceJPEG, &IRInterfaceRad,
                                 &IRInterfaceEXR, &IRInterfaceBMP};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(PIReaderI[i], want[i]) << i;
    EXPECT_EQ(PIReaderI[5], nullptr);
    struct Case {
        const char* suffix;
        const IRInterface* reader;
    } cases[] = {{"JPG", &IRInterfaceJPEG},  {"jfif", &IRInterfaceJPEG}, {"tiff", &IRInterfaceTIFF},
                 {"TIF", &IRInterfaceTIFF},  {"xyze", &IRInterfaceRad},  {"hdr", &IRInterfaceRad},
                 {"exr", &IRInterfaceEXR},   {"ilm", &IRInterfaceEXR},   {"rle", &IRInterfaceBMP},
                 {"bmp", &IRInterfaceBMP}};
    for (const Case& c : cases) {
        const IRInterface* list[PIR_MAXREADERS];
        ASSERT_EQ(PtargetReader(list, c.suffix), 1) << c.suffix;
        EXPECT_EQ(list[0], c.reader) << c.suffix;
    }
    const IRInterface* list[PIR_MAXREADERS];
    EXPECT_EQ(PtargetReader(list, "png"), 0);
}

// A float picture written as a Radiance file comes back through the
// registry as an 8-bit thumbnail and as float pixels.
TEST(StandardReaders, RenderRadianceFile)
{
    bvtest::MessageCapture cap;
    PloadStandardReaders();
    _ImgStruct im = {64, 48, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&im, 0));
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            float* p = (float*)(im.img + y * im.rowsize) + 3 * x;
            p[0] = p[1] = p[2] = x / 64.f;
        }
    _ImgWriteBuf wb;
    ASSERT_TRUE(PsetWriteBuf(&wb, &im));
    bvtest::TempFile file(".hdr");
    const std::string path = file.path();
    ASSERT_GT(IWInterfaceRad.writeImage(path.c_str(), &wb), 0);
    _ImgReader* r = PopenImageF(path.c_str(), 0, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ri, &IRInterfaceRad);
    EXPECT_EQ(r->xres, 64);
    _ImgStruct thumb = {40, 40, &ICS_sRGB, 0, nullptr, nullptr};
    ASSERT_TRUE(PrenderImageR(&thumb, r, 0));
    EXPECT_EQ(thumb.xres, 40);
    EXPECT_EQ(thumb.yres, 30);
    EXPECT_LT(thumb.img[15 * thumb.rowsize + 3 * 2], thumb.img[15 * thumb.rowsize + 3 * 37]);
    _ImgStruct full = {64, 48, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PrenderImageR(&full, r, 0));
    float* p = (float*)(full.img + 10 * full.rowsize) + 3 * 32;
    EXPECT_NEAR(p[1], 0.5f, 0.02f);
    r->ri->close(r);
    PfreeImage(&full);
    PfreeImage(&thumb);
    PfreeImage(&im);
}

} // namespace
