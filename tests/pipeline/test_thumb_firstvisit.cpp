// The first visit of a folder of HDR pictures that the cache never saw,
// as the grid makes it: a screen's read-ahead and quick thumbnails, then
// each final one in turn, screen after screen. Among float TIFFs, OpenEXR
// and Radiance pictures lies a grey float TIFF stored with floating-point
// prediction: every cell must get a thumbnail, and one that cannot be
// made must say why.
#include "test_thumb_util.h"

#include <cstdlib>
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
