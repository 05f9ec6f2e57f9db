// Saved pixels beside an independent tool: an 8-bit TIFF with each of the
// eight Orientation values, saved cropped and oriented, holds exactly the
// bytes ImageMagick gives for the same crop of the auto-oriented picture.
#include "viewer_fixture.h"

#include <algorithm>

#include "support/tools.h"

using namespace bvtest;

namespace {

class SaveAsInterop : public ViewerTest {};

TEST_F(SaveAsInterop, CroppedAndOrientedEqualsImageMagick)
{
    ASSERT_TRUE(RequireTool("tiffset", "libtiff-tools"));
    ASSERT_TRUE(RequireTool("convert-im6.q16hdri", "imagemagick-6.q16hdri"));
    const int w = 20, h = 12;
    const _ImgRect stored = {3, 15, 2, 9};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string path = Tiff("o" + std::to_string(orientation) + ".tif", w, h);
        ASSERT_EQ(RunTool({"tiffset", "-s", "274", std::to_string(orientation), path}), 0);
        DBRecord rec = dispt::RecordOf(path);
        const int crop[4] = {stored.xleft, stored.ytop, stored.xright, stored.ybottom};
        rec.SetField(PDBFcrop, crop, 4);
        ASSERT_TRUE(port.AddImage(rec));
        // The crop's corners in the turned picture.
        const POrient whole(&rec);
        int xa, ya, xb, yb;
        whole.MapToCorrect(&xa, &ya, stored.xleft, stored.ytop);
        whole.MapToCorrect(&xb, &yb, stored.xright - 1, stored.ybottom - 1);
        const int x0 = std::min(xa, xb), y0 = std::min(ya, yb);
        const int cw = std::abs(xb - xa) + 1, ch = std::abs(yb - ya) + 1;
        const std::string raw = path + ".rgb";
        // ImageMagick 6 keeps a transposed page offset after -auto-orient
        // of Orientation 7, which would shift the crop: +repage first.
        ASSERT_EQ(RunTool({"convert-im6.q16hdri", path, "-auto-orient", "+repage", "-crop",
                           std::to_string(cw) + "x" + std::to_string(ch) + "+" +
                               std::to_string(x0) + "+" + std::to_string(y0),
                           "+repage", "-depth", "8", "rgb:" + raw}),
                  0);
        DBRecord toSave = viewer()->GetCurrentIR()->GetRec();
        ASSERT_TRUE(viewer()->SaveCropOrientOriginal(&toSave));
        const RecordingExchange& ex = gui->exchange;
        EXPECT_EQ(ex.savedWidth, cw);
        EXPECT_EQ(ex.savedHeight, ch);
        EXPECT_EQ(std::string(ex.savedPixels.begin(), ex.savedPixels.end()), ReadFile(raw));
        EXPECT_EQ(PDBgetField(ex.savedRec, PDBForient).GetNV(), 0);
        EXPECT_EQ(PDBgetField(ex.savedRec, PDBFflip).GetNV(), 0);
        EXPECT_EQ(PDBgetField(ex.savedRec, PDBFxsize).GetInt(0), cw);
        viewer()->CloseImages(false);
    }
}

} // namespace
