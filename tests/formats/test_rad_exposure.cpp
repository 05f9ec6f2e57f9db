// The sample-to-nits factor of a Radiance picture: written as its EXPOSURE
// line (179 for RGB, 1 for XYZ, over the factor) and read back from it, in
// the "C" form also once the user's German or French locale is taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/user_locale.h"
#include "readrad.h"
#include "support/tempfile.h"
#include "writerad.h"

namespace {

std::string header_of(const std::string& path)
{
    const std::string s = bvtest::ReadFile(path);
    return s.substr(0, s.find("\n\n") + 1);
}

// Writes a 2 by 2 picture with the factor; false when it cannot.
bool write_picture(const std::string& path, const _ImgColorSpace* cs, float stonits)
{
    const std::vector<float> px(2 * 2 * 3, 0.5f);
    _ImgWriteBuf wb;
    wb.xres = wb.yres = 2;
    wb.rowsize = 2 * 3 * sizeof(float);
    wb.pixaspect = 1.f;
    wb.csp = cs;
    wb.info = defImgInfo;
    wb.info.flags = IIFstonits;
    wb.info.stonits = stonits;
    wb.img = reinterpret_cast<const uchar*>(px.data());
    return RadWriteImage(path.c_str(), &wb) > 0;
}

// The factor the reader finds, or -1 when the file does not open.
double read_stonits(const std::string& path)
{
    _ImgReader* ir = RRopen(path.c_str());
    if (!ir)
        return -1;
    _ImgInfo info;
    const bool ok = RRgetInfo(ir, &info) == 0 && (info.flags & IIFstonits);
    RRclose(ir);
    return ok ? info.stonits : -1;
}

// A picture as other programs write it: two grey pixels after the header.
std::string hand_picture(const std::string& format, const std::string& exposure)
{
    return "#?RADIANCE\nFORMAT=" + format + "\nEXPOSURE=" + exposure +
           "\n\n-Y 1 +X 2\n\x80\x80\x80\x81\x80\x80\x80\x81";
}

struct FactorCase {
    const char* name;
    const _ImgColorSpace* cs;
    float stonits;
    const char* line;  // the EXPOSURE line: 179 (RGB) or 1 (XYZ) over the factor
};

const FactorCase kFactors[] = {
    {"RGB 2.5", &ICS_RGB709, 2.5f, "EXPOSURE=7.160000e+01\n"},
    {"RGB 0.04", &ICS_RGB709, 0.04f, "EXPOSURE=4.475000e+03\n"},
    {"RGB 716", &ICS_RGB709, 716.f, "EXPOSURE=2.500000e-01\n"},
    {"XYZ 4", &ICS_XYZ, 4.f, "EXPOSURE=2.500000e-01\n"},
    {"XYZ 0.5", &ICS_XYZ, 0.5f, "EXPOSURE=2.000000e+00\n"},
};

// Each factor written, its EXPOSURE line checked and the factor read back.
void check_factors()
{
    for (const FactorCase& c : kFactors) {
        SCOPED_TRACE(c.name);
        bvtest::TempFile f(".hdr");
        ASSERT_FALSE(f.path().empty());
        ASSERT_TRUE(write_picture(f.path(), c.cs, c.stonits));
        EXPECT_NE(header_of(f.path()).find(c.line), std::string::npos) << header_of(f.path());
        EXPECT_NEAR(read_stonits(f.path()), c.stonits, 1e-6 * c.stonits);
    }
}

TEST(RadExposure, FactorsOtherThan179RoundTrip)
{
    check_factors();
}

using RadExposureUserLocale = UserLocaleTest;

TEST_P(RadExposureUserLocale, ExposureReadsBack)
{
    check_factors();
    bvtest::TempFile f(".hdr");
    bvtest::WriteFile(f.path(), hand_picture("32-bit_rle_rgbe", "2.5"));
    EXPECT_NEAR(read_stonits(f.path()), 179 / 2.5, 1e-4);
    bvtest::WriteFile(f.path(), hand_picture("32-bit_rle_xyze", "0.25"));
    EXPECT_NEAR(read_stonits(f.path()), 4, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(GermanAndFrench, RadExposureUserLocale,
                         ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"));

} // namespace
