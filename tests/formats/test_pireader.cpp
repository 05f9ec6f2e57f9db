// The standard reader list, and rendering real files through the registry.
#include "imgreader.h"
#include "picolor.h"

#include "support/msgcapture.h"
#include "support/tempfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Loads the standard readers into the registry, then uses them as a caller would: a suffix picks
// the reader, PopenImageF opens a file, and PrenderImageR fills an image of the requested size and
// colour space. The files are written on the spot by the matching writers from images made with
// PnewImage. PloadStandardReaders has to run before a file is opened, and repeating it is
// harmless, so the later tests call it again.
TEST(StandardReaders, RegisteredInOrderAndChosenBySuffix)
{
    ASSERT_TRUE(PloadStandardReaders());
    EXPECT_TRUE(PloadStandardReaders()); // again: same indices, nothing added
    const IRInterface* want[] = {&IRInterfaceTIFF, &IRInterfaceJPEG, &IRInterfaceRad,
                                 &IRInterfaceEXR, &IRInterfaceBMP};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(PIReaderI[i], want[i]) << i;
    // The slot after the fifth reader is still null, so the second load appended nothing.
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
        // The return value is the number of readers that match, so 1 also says that no other
        // reader claims the suffix. Case does not matter: JPG and TIF match like the lower-case
        // ones.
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
            // rowsize counts bytes, so the row offset is added to the byte pointer before the
            // cast, and the step of three floats per pixel after it.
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
    // The 40 by 40 request is a box to fit into, and the picture's shape is kept: 64 wide becomes
    // 40, so 48 high becomes 48 * 40 / 64 = 30.
    EXPECT_EQ(thumb.xres, 40);
    EXPECT_EQ(thumb.yres, 30);
    // The source is a ramp that brightens to the right, so in the middle row column 2 must be
    // darker than column 37.
    EXPECT_LT(thumb.img[15 * thumb.rowsize + 3 * 2], thumb.img[15 * thumb.rowsize + 3 * 37]);
    _ImgStruct full = {64, 48, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PrenderImageR(&full, r, 0));
    // Column 32 was written as 32 / 64 = 0.5; the tolerance leaves room for the file's 8-bit
    // mantissas.
    float* p = (float*)(full.img + 10 * full.rowsize) + 3 * 32;
    EXPECT_NEAR(p[1], 0.5f, 0.02f);
    r->ri->close(r);
    PfreeImage(&full);
    PfreeImage(&thumb);
    PfreeImage(&im);
}

// Every reader's header aspect passes one check on opening: a shape no
// device has reads as square pixels, real ones stay.
TEST(StandardReaders, HeaderAspectNoDeviceHasOpensSquare)
{
    bvtest::MessageCapture cap;
    PloadStandardReaders();
    _ImgStruct bytes = {8, 4, &ICS_sRGB, 0, nullptr, nullptr};
    _ImgStruct floats = {8, 4, &ICS_RGB709, 0, nullptr, nullptr};
    ASSERT_TRUE(PnewImage(&bytes, 0));
    ASSERT_TRUE(PnewImage(&floats, 0));
    std::memset(bytes.img, 90, (size_t)bytes.rowsize * bytes.yres);
    std::memset(floats.img, 0, (size_t)floats.rowsize * floats.yres);
    // 16 and 0.25 come back as written, while 1000 and 1/17 already read as 1, as do the extreme
    // values.
    const struct {
        const IWInterface* writer;
        const char* suffix;
        float written, read;
    } rows[] = {
        {&IWInterfaceTIFF, ".tif", 2.f, 2.f},      {&IWInterfaceTIFF, ".tif", 0.25f, 0.25f},
        {&IWInterfaceTIFF, ".tif", 1e5f, 1.f},     {&IWInterfaceTIFF, ".tif", 1e-5f, 1.f},
        {&IWInterfaceEXR, ".exr", 0.5f, 0.5f},     {&IWInterfaceEXR, ".exr", 1000.f, 1.f},
        {&IWInterfaceEXR, ".exr", 1.f / 17, 1.f},  {&IWInterfaceTIFF, ".tif", 16.f, 16.f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.suffix) + " " + std::to_string(r.written));
        _ImgWriteBuf wb;
        // The EXR writer is given the float image and the TIFF writer the 8-bit one; both images
        // are reused for all rows.
        ASSERT_TRUE(PsetWriteBuf(&wb, r.writer == &IWInterfaceEXR ? &floats : &bytes));
        wb.pixaspect = r.written;
        bvtest::TempFile file(r.suffix);
        ASSERT_GT(r.writer->writeImage(file.path().c_str(), &wb), 0);
        _ImgReader* ir = PopenImageF(file.path().c_str(), 0, nullptr);
        ASSERT_NE(ir, nullptr);
        EXPECT_FLOAT_EQ(ir->pixaspect, r.read);
        ir->ri->close(ir);
    }
    PfreeImage(&bytes);
    PfreeImage(&floats);
}

} // namespace
