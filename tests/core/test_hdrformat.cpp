/*
 * Checks formatIsHDR against a table of format strings with the answer expected for each, and once
 * with a null pointer.
 */
#include <gtest/gtest.h>

#include "hdrformat.h"

namespace {

struct FormatCase {
    const char* format;
    bool hdr;
};

// Matching is case-sensitive and starts at the first character: "exr" or a leading blank turns the
// answer false.
const FormatCase kCases[] = {
    {"Radiance RLE RGBE", true},
    {"TIFF 96-bit RGB", true},
    {"JPEG HDR YCbCr", true},
    {"EXR PIZ RGB", true},
    {"TIFF RLE-Log L", true},
    {"TIFF 24-bit-Log RGB", true},
    {"TIFF 48-bit RGB", true},
    {"TIFF 32-bit grayscale", true},
    {"TIFF LZW RGB", false},
    {"JPEG DCT YCbCr", false},
    {"EXR", false},  // the prefix includes its blank
    {"exr PIZ RGB", false},
    {" EXR PIZ RGB", false},
    {"", false},
};

TEST(HdrFormat, PrefixTable)
{
    for (const FormatCase& c : kCases)
        EXPECT_EQ(formatIsHDR(c.format), c.hdr) << c.format;
}

TEST(HdrFormat, NullIsNotHDR) { EXPECT_FALSE(formatIsHDR(nullptr)); }

}  // namespace
