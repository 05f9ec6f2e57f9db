// A picture whose thumbnail cannot be made: the log gives the reason its
// reader gave, naming its kind, never a vaguer one of the layers above.
#include "test_thumb_util.h"

#include <ImfRgbaFile.h>

#include <string>
#include <vector>

#include "support/tempfile.h"

namespace {

using namespace thumbt;

// A flat Radiance picture of w x h grey pixels after the given
// resolution line.
std::string radiance(const std::string& resolution, int w, int h)
{
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n";
    for (int i = 0; i < w * h; i++)
        s += std::string("\x60\x60\x60\x81", 4);
    return s;
}

void writeAlphaOnlyExr(const std::string& path)
{
    const int w = 8, h = 6;
    std::vector<Imf::Rgba> px((size_t)w * h, Imf::Rgba(0.f, 0.f, 0.f, 0.5f));
    Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_A);
    out.setFrameBuffer(px.data(), 1, (size_t)w);
    out.writePixels(h);
}

class ThumbReasons : public ThumbTest {
protected:
    // What the log says of the file's missing thumbnail.
    std::string Said(const std::string& path)
    {
        const std::string folder = dir.File("cache");
        mkdir(folder.c_str(), 0755);
        PThumbnailer tn(folder.c_str());
        const DBRecord rec = RecordOf(path);
        Request rq(160);
        EXPECT_NE(tn.GetThumbnail(&rq.im, rec), PTSdone);
        const std::string name = path.substr(path.rfind('/') + 1);
        for (const bvtest::Message& m : msgs.All())
            for (const std::string& lead : {"No thumbnail of '" + path + "': ",
                                            "No thumbnail of '" + name + "': "})
                if (m.text.compare(0, lead.size(), lead) == 0)
                    return m.text.substr(lead.size());
        return "(nothing said)";
    }
};

TEST_F(ThumbReasons, TheReaderReasonReachesTheLog)
{
    const std::string cut = dir.File("cut.hdr"), resolution = dir.File("res.hdr"),
                      alpha = dir.File("alpha.exr");
    const std::string whole = radiance("-Y 40 +X 30", 30, 40);
    bvtest::WriteFile(cut, whole.substr(0, whole.size() - 30 * 4 * 25 - 8));
    bvtest::WriteFile(resolution, radiance("-Y 40 +Q 30", 30, 40));
    writeAlphaOnlyExr(alpha);
    const struct {
        const std::string& path;
        const char* reason;
    } cases[] = {
        {cut, "unexpected EOF (scanline 14)"},
        {resolution, "Format error: missing image resolution"},
        {alpha, "a picture of alpha (transparency) alone, with no colour "
                "channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Said(c.path), c.reason);
        msgs.Clear();
    }
}

} // namespace
