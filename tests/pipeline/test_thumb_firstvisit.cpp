// The first visit of a folder of HDR pictures that the cache never saw,
// as the grid makes it: a screen's read-ahead and quick thumbnails, then
// each final one in turn, screen after screen. Among float TIFFs, OpenEXR
// and Radiance pictures lies a grey float TIFF stored with floating-point
// prediction: every cell must get a thumbnail, and one that cannot be
// made must say why.
#include "test_thumb_util.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

using namespace thumbt;

// A grey float TIFF, LZW with the floating-point predictor.
std::string WriteGreyPredicted(const std::string& path, int w, int h)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr) << path;
    if (!t)
        return path;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<float> row((size_t)w);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            row[(size_t)x] = x < w / 2 ? 0.05f + 0.9f * (float)y / (float)h : 2.0f * (float)x / (float)w;
        EXPECT_EQ(TIFFWriteScanline(t, row.data(), (uint32_t)y, 0), 1);
    }
    TIFFClose(t);
    return path;
}

// HDR picture k of the folder: float TIFF, OpenEXR or Radiance by turns.
std::string WriteHdr(const bvtest::TempDir& dir, int k)
{
    static const char* const suffixes[] = {"tif", "exr", "hdr", "jpg"};
    static const IWInterface* const writers[] = {&IWInterfaceTIFF, &IWInterfaceEXR, &IWInterfaceRad, &IWInterfaceJPEG};
    const int w = 400 + 8 * k, h = 300 - 4 * k;
    _ImgStruct im = MakeImage<float>(w, h, &ICS_RGB709, [k](int x, int y, int c) {
        return 0.01f + (float)((x * (c + 1) + y * (k + 2)) % 97) / 20.0f;
    });
    const std::string path = dir.File("h" + std::to_string(100 + k) + "." + suffixes[k % 4]);
    EXPECT_TRUE(WritePicture(*writers[k % 4], path, im)) << path;
    PfreeImage(&im);
    return path;
}

class FirstVisit : public ThumbTest {
protected:
    // The folder: n HDR pictures, the grey one at position at.
    void MakeFolder(int n, int at)
    {
        for (int k = 0; k < n; k++) {
            if (k == at)
                records.push_back(RecordOf(WriteGreyPredicted(dir.File("h" + std::to_string(100 + k) + "g.tif"), 200, 200)));
            records.push_back(RecordOf(WriteHdr(dir, k)));
        }
    }

    // The grid's calls, a screen of cells at a time; the final answers.
    std::vector<int> Visit(int screen)
    {
        const std::string folder = dir.File("cache");
        mkdir(folder.c_str(), 0755);
        PThumbnailer tn(folder.c_str());
        std::vector<int> answers;
        for (size_t first = 0; first < records.size(); first += (size_t)screen) {
            std::vector<const DBRecord*> cells;
            for (size_t i = first; i < records.size() && i < first + (size_t)screen; i++)
                cells.push_back(&records[i]);
            Request probe(160);
            tn.PrefetchSheets(cells.data(), cells.size(), probe.im);
            for (const DBRecord* r : cells) {
                Request rq(160);
                tn.QuickThumb(&rq.im, *r);
            }
            for (const DBRecord* r : cells) {
                Request rq(160);
                answers.push_back(tn.GetThumbnail(&rq.im, *r));
            }
        }
        return answers;
    }

    std::vector<DBRecord> records;
};

TEST_F(FirstVisit, EveryCellGetsItsThumbnail)
{
    const struct {
        int n, at, screen;
    } cases[] = {{2, 1, 9}, {20, 14, 9}, {20, 6, 9}, {20, 0, 12}, {20, 19, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " pictures, grey at " + std::to_string(c.at));
        records.clear();
        MakeFolder(c.n, c.at);
        const std::vector<int> answers = Visit(c.screen);
        EXPECT_EQ(answers, std::vector<int>(answers.size(), (int)PTSdone));
        for (const bvtest::Message& m : msgs.All())
            EXPECT_GT(m.cls, DMCwarning) << m.text;
        system(("rm -rf '" + dir.File("cache") + "' '" + dir.File("") + "'h1*").c_str());
        msgs.Clear();
    }
}

// A float picture with other primaries and white, as OpenEXR with its
// chromaticities or a float TIFF with its primaries.
std::string WriteWide(const std::string& path, const IWInterface& writer, int w, int h)
{
    _ImgColorSpace wide = ICS_RGB709;
    const float prims[4][2] = {{0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.3457f, 0.3585f}};
    std::memcpy(wide.chromaticities, prims, sizeof prims);
    wide.cstatic = 0;
    _ImgStruct im = MakeImage<float>(w, h, &wide, [](int x, int y, int c) {
        return 0.02f + (float)((x * (c + 2) + y * 5) % 89) / 10.0f;
    });
    EXPECT_TRUE(WritePicture(writer, path, im)) << path;
    PfreeImage(&im);
    return path;
}

// A grey picture is read as grey, not in the sheet's primaries: made
// after a picture of other primaries, in its sheet or the next, it is
// converted where it lies in the sheet.
TEST_F(FirstVisit, AfterAPictureOfOtherPrimaries)
{
    const struct {
        std::string order; // w wide EXR, t wide TIFF, g grey float, j sRGB JPEG, h HDR
    } cases[] = {{"wg"}, {"tg"}, {"gwgg"}, {"hhhjhwgggg"}, {"whwgjg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        records.clear();
        for (size_t k = 0; k < c.order.size(); k++) {
            const std::string stem = dir.File("p" + std::to_string(100 + k));
            switch (c.order[k]) {
            case 'w':
                records.push_back(RecordOf(WriteWide(stem + ".exr", IWInterfaceEXR, 500 + (int)k, 300)));
                break;
            case 't':
                records.push_back(RecordOf(WriteWide(stem + ".tif", IWInterfaceTIFF, 90 + (int)k, 120)));
                break;
            case 'g':
                records.push_back(RecordOf(WriteGreyPredicted(stem + "g.tif", 200, 200 + (int)k)));
                break;
            case 'j':
                records.push_back(RecordOf(WriteJpeg(stem + ".jpg", 500, 375, (int)k)));
                break;
            default:
                records.push_back(RecordOf(WriteHdr(dir, (int)k)));
            }
        }
        const std::vector<int> answers = Visit(9);
        EXPECT_EQ(answers, std::vector<int>(answers.size(), (int)PTSdone));
        for (const bvtest::Message& m : msgs.All())
            EXPECT_GT(m.cls, DMCwarning) << m.text;
        // the next visit shows each grey picture, and in grey
        {
            PThumbnailer again(dir.File("cache").c_str());
            for (size_t k = 0; k < c.order.size(); k++) {
                if (c.order[k] != 'g')
                    continue;
                Request rq(160);
                ASSERT_EQ(again.GetThumbnail(&rq.im, records[k]), PTSdone) << k;
                EXPECT_GT(rq.im.yres, 150) << k;
                const uchar* p = rq.At(rq.im.xres / 4, rq.im.yres / 2);
                EXPECT_NEAR(p[0], p[1], 3) << k;
                EXPECT_NEAR(p[1], p[2], 3) << k;
                EXPECT_GT(p[1], 20) << k;
            }
        }
        system(("rm -rf '" + dir.File("cache") + "' '" + dir.File("") + "'[hp]1*").c_str());
        msgs.Clear();
    }
}

// The cell keeps the icon, and the log says which file and why.
TEST_F(FirstVisit, AThumbnailThatCannotBeMadeSaysWhy)
{
    MakeFolder(4, 2);
    const std::string grey = dir.File("h102g.tif");
    // the strip spoilt: the file opens, its pixels do not decode
    {
        std::fstream f(grey, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        const std::string junk(3000, '\xff');
        f.write(junk.data(), (std::streamsize)junk.size());
    }
    records[2] = RecordOf(grey);
    const std::string gone = dir.File("h103.jpg");
    ASSERT_EQ(unlink(gone.c_str()), 0);
    const std::vector<int> answers = Visit(9);
    EXPECT_EQ(answers, (std::vector<int>{PTSdone, PTSdone, PTSreaderError, PTSdone, PTSnoFile}));
    std::vector<std::string> said;
    for (const bvtest::Message& m : msgs.All())
        if (m.cls == DMCwarning && m.text.find("No thumbnail of") == 0)
            said.push_back(m.text);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].find("No thumbnail of '" + grey + "': "), 0u) << said[0];
    EXPECT_GT(said[0].size(), ("No thumbnail of '" + grey + "': ").size()) << said[0];
    EXPECT_EQ(said[1], "No thumbnail of 'h103.jpg': the file cannot be opened");
}

} // namespace
