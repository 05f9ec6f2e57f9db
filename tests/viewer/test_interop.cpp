// What the image panel blits against independent tools: TIFFs turned by
// their Orientation tag (tiffset) at 100%, against ImageMagick's
// -auto-orient, byte for byte, with the matte around the picture.
#include "viewer_fixture.h"

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/image.h>

#include "support/tools.h"

using namespace bvtest;

namespace {

class Interop : public ViewerTest {};

// A binary PPM's pixels; empty when text is no P6 of 8-bit samples.
bool ParsePpm(const std::string& text, int* w, int* h, std::string* pixels)
{
    int maxval = 0, used = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", w, h, &maxval, &used) != 3 || maxval != 255)
        return false;
    const size_t need = (size_t)*w * *h * 3;
    if (text.size() < used + 1 + need)
        return false;
    *pixels = text.substr(used + 1, need);
    return true;
}

} // namespace

TEST_F(Interop, OrientedTiffsAt100PercentMatchAutoOrient)
{
    ASSERT_TRUE(RequireTool("tiffset", "libtiff-tools"));
    ASSERT_TRUE(RequireTool("convert", "imagemagick"));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string path = Tiff("o" + std::to_string(orientation) + ".tif", 60, 40);
        ASSERT_EQ(RunTool({"tiffset", "-s", "274", std::to_string(orientation), path}), 0);
        std::string ppm;
        ASSERT_EQ(RunTool({"convert", path, "-auto-orient", "ppm:-"}, &ppm), 0);
        int w = 0, h = 0;
        std::string want;
        ASSERT_TRUE(ParsePpm(ppm, &w, &h, &want));

        ASSERT_TRUE(port.AddImage(dispt::RecordOf(path)));
        wxCommandEvent full(wxEVT_MENU, VID_ZOOM_100);
        viewer()->ProcessWindowEvent(full);
        Paint();
        ASSERT_NE(viewer()->panel()->bitmap(), nullptr);
        const wxImage shown = viewer()->panel()->bitmap()->ConvertToImage();
        const unsigned char* matte = viewer()->Matte();
        // The picture is centred; find its top left as the first pixel
        // that is not matte.
        int left = -1, top = -1;
        for (int y = 0; y < shown.GetHeight() && top < 0; ++y)
            for (int x = 0; x < shown.GetWidth(); ++x)
                if (shown.GetRed(x, y) != matte[0] || shown.GetGreen(x, y) != matte[1] ||
                    shown.GetBlue(x, y) != matte[2]) {
                    left = x, top = y;
                    break;
                }
        ASSERT_GE(top, 0);
        EXPECT_NEAR(left, (shown.GetWidth() - w) / 2, 1);
        EXPECT_NEAR(top, (shown.GetHeight() - h) / 2, 1);
        int differ = 0, matteWrong = 0;
        for (int y = 0; y < shown.GetHeight(); ++y)
            for (int x = 0; x < shown.GetWidth(); ++x) {
                const bool inside = x >= left && x < left + w && y >= top && y < top + h;
                for (int c = 0; c < 3; ++c) {
                    const unsigned char got = shown.GetData()[((size_t)y * shown.GetWidth() + x) * 3 + c];
                    if (inside)
                        differ += got != (unsigned char)want[((size_t)(y - top) * w + (x - left)) * 3 + c];
                    else
                        matteWrong += got != matte[c];
                }
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(matteWrong, 0);
    }
}
