// What the image panel blits against independent tools: TIFFs turned by
// their Orientation tag (tiffset) at 100%, against ImageMagick's
// -auto-orient, byte for byte, with the matte around the picture.
#include "viewer_fixture.h"

#include <wx/bitmap.h>
#include <wx/choice.h>
#include <wx/image.h>

#include "support/tools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fstream>
#include <iterator>

using namespace bvtest;

namespace {

class Interop : public ViewerTest {
protected:
    double FitDifferenceFromVips(const std::string& file);
    // The sky-and-ground picture as photo.ppm; its path.
    std::string SkyAndGroundFile();
};

// A binary PPM's pixels; false when text is no P6 of 8-bit samples.
// Comment lines in the header (vips writes one) are passed over.
bool ParsePpm(const std::string& text, int* w, int* h, std::string* pixels)
{
    size_t at = 0;
    std::vector<long> fields;
    std::string magic;
    while (fields.size() < 3 && at < text.size()) {
        if (std::isspace((unsigned char)text[at])) {
            ++at;
        } else if (text[at] == '#') {
            at = text.find('\n', at);
            if (at == std::string::npos)
                return false;
        } else {
            size_t end = at;
            while (end < text.size() && !std::isspace((unsigned char)text[end]))
                ++end;
            const std::string token = text.substr(at, end - at);
            if (magic.empty())
                magic = token;
            else
                fields.push_back(std::atol(token.c_str()));
            at = end;
        }
    }
    if (magic != "P6" || fields.size() != 3 || fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0)
        return false;
    *w = (int)fields[0];
    *h = (int)fields[1];
    const size_t need = (size_t)*w * *h * 3;
    if (text.size() < at + 1 + need)
        return false;
    *pixels = text.substr(at + 1, need);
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
        wxCommandEvent full(wxEVT_MENU, ID_ZOOM_100);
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

namespace {

// The panel's picture at fit: its top left and size found by the matte.
wxRect PictureIn(const wxImage& shown, const unsigned char* matte)
{
    int left = shown.GetWidth(), top = shown.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < shown.GetHeight(); ++y)
        for (int x = 0; x < shown.GetWidth(); ++x)
            if (shown.GetRed(x, y) != matte[0] || shown.GetGreen(x, y) != matte[1] ||
                shown.GetBlue(x, y) != matte[2]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? wxRect() : wxRect(left, top, right - left + 1, bottom - top + 1);
}

} // namespace

namespace {

// A smooth photograph-like picture, so that resampling filters differ
// little: sky gradient above, a warm ground below.
std::string SkyAndGroundPpm(int w, int h)
{
    std::string ppm = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool sky = y < h / 2;
            ppm += (char)(sky ? 60 + y * 120 / h : 150 + x * 60 / w);
            ppm += (char)(sky ? 90 + y * 100 / h : 110 + y * 40 / h);
            ppm += (char)(sky ? 200 - y * 60 / h : 70);
        }
    return ppm;
}

} // namespace

std::string Interop::SkyAndGroundFile()
{
    const std::string src = dir.File("photo.ppm");
    dispt::WriteText(src, SkyAndGroundPpm(1500, 1000));
    return src;
}

// The mean absolute difference, per sample, between the panel's fit
// picture of file and vips thumbnail's picture of the same size; -1 after
// a failed assertion.
double Interop::FitDifferenceFromVips(const std::string& file)
{
    if (!port.AddImage(dispt::RecordOf(file))) {
        ADD_FAILURE() << "the viewer did not open " << file;
        return -1;
    }
    viewer()->SetSize(900, 700);
    Yield();
    Paint();
    if (viewer()->panel()->bitmap() == nullptr) {
        ADD_FAILURE() << "nothing painted";
        return -1;
    }
    const wxImage shown = viewer()->panel()->bitmap()->ConvertToImage();
    const wxRect pic = PictureIn(shown, viewer()->Matte());
    const std::string out = dir.File("thumb.ppm");
    if (pic.width <= 0 || RunTool({"vips", "thumbnail", file, out, std::to_string(pic.width), "--height",
                                   std::to_string(pic.height)}) != 0) {
        ADD_FAILURE() << "no picture, or vips failed";
        return -1;
    }
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int tw = 0, th = 0;
    std::string want;
    if (!ParsePpm(text, &tw, &th, &want) || std::abs(tw - pic.width) > 1 || std::abs(th - pic.height) > 1) {
        ADD_FAILURE() << "vips gave " << tw << " x " << th << " for " << pic.width << " x " << pic.height;
        return -1;
    }
    double sum = 0;
    long n = 0;
    for (int y = 0; y < std::min(th, pic.height); ++y)
        for (int x = 0; x < std::min(tw, pic.width); ++x)
            for (int c = 0; c < 3; ++c) {
                const int got = shown.GetData()[((size_t)(pic.y + y) * shown.GetWidth() + pic.x + x) * 3 + c];
                sum += std::abs(got - (unsigned char)want[((size_t)y * tw + x) * 3 + c]);
                ++n;
            }
    return sum / n;
}

TEST_F(Interop, PhotoAtFitIsCloseToVipsThumbnail)
{
    ASSERT_TRUE(RequireTool("cjpeg", "libjpeg-turbo-progs"));
    ASSERT_TRUE(RequireTool("vips", "libvips-tools"));
    const std::string jpg = dir.File("photo.jpg");
    ASSERT_EQ(RunTool({"cjpeg", "-quality", "92", "-outfile", jpg, SkyAndGroundFile()}), 0);
    const double mean = FitDifferenceFromVips(jpg);
    ASSERT_GE(mean, 0);
    EXPECT_LE(mean, 3.0);
    RecordProperty("mean_difference", std::to_string(mean));
}

// Only reported: the viewer tone-maps an HDR picture for the screen, while
// vips takes the file's values as linear light and only encodes them.
TEST_F(Interop, ExrFromPfstoolsAtFitBesideVipsThumbnail)
{
    ASSERT_TRUE(RequireTool("pfsoutexr", "pfstools"));
    ASSERT_TRUE(RequireTool("vips", "libvips-tools"));
    const std::string exr = dir.File("photo.exr");
    ASSERT_EQ(RunTool({"sh", "-c", "pfsin \"$1\" | pfsoutexr \"$2\"", "sh", SkyAndGroundFile(), exr}), 0);
    const double mean = FitDifferenceFromVips(exr);
    ASSERT_GE(mean, 0);
    std::printf("EXR from pfsoutexr at fit: mean difference from vips thumbnail %.2f levels\n", mean);
    RecordProperty("mean_difference", std::to_string(mean));
}
