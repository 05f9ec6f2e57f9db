// A ZIP-compressed OpenEXR picture in the viewer, as a photographer opens
// one: it shows, and looks as its uncompressed twin does.
#include "viewer_fixture.h"

#include "support/exrcases.h"

using namespace bvtest;

namespace {

class ExrZip : public ViewerTest {
protected:
    // The picture panel's pixels after opening path alone (the bar above
    // names the file).
    wxImage Shown(const std::string& path, const std::string& shot)
    {
        if (Imager* v = port.Viewer()) {
            v->Destroy();
            Yield();
        }
        Show({path});
        ctx()->Select(0, true);
        port.OpenImager(0);
        if (!port.Exists())
            return wxImage();
        Paint();
        SaveScreenshot(viewer(), shot);
        return ShownPixels(viewer()->panel());
    }
};

} // namespace

TEST_F(ExrZip, ShowsAsItsUncompressedTwin)
{
    const exrcases::Case k = {640, 480, true, Imf::DECREASING_Y, 0, 0};
    const std::string zip = dir.File("zip.exr"), plain = dir.File("plain.exr");
    exrcases::Write(zip, Imf::ZIP_COMPRESSION, k);
    exrcases::Write(plain, Imf::NO_COMPRESSION, k);
    const wxImage want = Shown(plain, "viewer_exr_uncompressed");
    const wxImage got = Shown(zip, "viewer_exr_zip");
    ASSERT_TRUE(want.IsOk());
    ASSERT_TRUE(got.IsOk());
    ASSERT_EQ(got.GetSize(), want.GetSize());
    EXPECT_EQ(memcmp(got.GetData(), want.GetData(), (size_t)got.GetWidth() * got.GetHeight() * 3), 0);
    EXPECT_EQ(msgs.Count(DMCdata), 0);
}
