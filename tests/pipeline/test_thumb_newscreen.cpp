// The first screen of a folder the cache never saw, as the grid shows it:
// the screen's read-ahead, its quick thumbnails, then each final one made
// in turn. Pictures read at 1/8, 1/4, 1/2 and full scale (the last draws
// from the codecs' random sequence), a grey one, one cut short and one
// whose file is gone: what each request delivers, the sheet files' bytes,
// the warnings and the sequence's next numbers, with and without the
// read-ahead.
#include "test_thumb_util.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "jrandom.h"

namespace {

using namespace thumbt;

struct Delivery {
    std::vector<int> answers;
    std::vector<std::vector<uchar>> pictures;
    std::string sheetBytes;
    std::vector<std::string> warnings;
    std::vector<int> nextRandom;

    uint64_t Digest() const
    {
        uint64_t h = fnv1a(answers.data(), answers.size() * sizeof(int), FNV1A_CATALOG_SEED);
        for (const auto& p : pictures)
            h = fnv1a(p.data(), p.size(), h);
        h = fnv1a(sheetBytes.data(), sheetBytes.size(), h);
        for (const std::string& w : warnings)
            h = fnv1a(w.data(), w.size(), h);
        return fnv1a(nextRandom.data(), nextRandom.size() * sizeof(int), h);
    }
};

std::string GreyJpeg(const std::string& path, int w, int h)
{
    _ImgStruct im = MakeImage<uint8_t>(w, h, &ICS_Y8, [](int x, int y, int) { return (x * 5 + y * 3) / 4 & 255; });
    const bool ok = WritePicture(IWInterfaceJPEG, path, im, 88);
    PfreeImage(&im);
    EXPECT_TRUE(ok) << path;
    return path;
}

class NewScreen : public ThumbTest {
protected:
    void SetUp() override
    {
        ThumbTest::SetUp();
        const struct {
            int w, h;
        } sizes[] = {{2600, 1950}, {1300, 975}, {700, 500}, {330, 250}, {1950, 2600}, {2000, 1500}};
        for (int k = 0; k < 14; k++) {
            const auto& s = sizes[k % 6];
            const std::string p = WriteJpeg(dir.File("dsc" + std::to_string(k) + ".jpg"), s.w, s.h, k);
            if (k == 9) { // cut short: the decode warns and fills the rest
                ASSERT_EQ(truncate(p.c_str(), FileLength(p) * 2 / 3), 0);
            }
            records.push_back(RecordOf(p));
        }
        records.push_back(RecordOf(GreyJpeg(dir.File("grey.jpg"), 1600, 1200)));
        const std::string gone = WriteJpeg(dir.File("gone.jpg"), 800, 600, 99);
        records.push_back(RecordOf(gone));
        unlink(gone.c_str());
    }

    Delivery Show(int run, bool ahead)
    {
        const std::string folder = dir.File("cache" + std::to_string(run));
        mkdir(folder.c_str(), 0755);
        std::vector<const DBRecord*> screen;
        for (const DBRecord& r : records)
            screen.push_back(&r);
        Delivery d;
        msgs.Clear();
        jr_srand(23);
        std::srand(5); // the reader-error icon's speckles
        {
            PThumbnailer tn(folder.c_str());
            if (ahead) {
                // a scroll: half the screen asked first, then all of it
                Request probe(160);
                tn.PrefetchSheets(screen.data(), screen.size() / 2, probe.im);
                tn.PrefetchSheets(screen.data(), screen.size(), probe.im);
            }
            for (const DBRecord* r : screen) {
                Request rq(160);
                d.answers.push_back(tn.QuickThumb(&rq.im, *r));
            }
            for (const DBRecord* r : screen) {
                Request rq(160);
                d.answers.push_back(tn.GetThumbnail(&rq.im, *r));
                std::vector<uchar> rows;
                for (int y = 0; y < rq.im.yres; y++)
                    rows.insert(rows.end(), rq.At(0, y), rq.At(rq.im.xres, y));
                d.pictures.push_back(rows);
                d.answers.push_back(rq.im.xres * 1000 + rq.im.yres);
            }
        }
        for (int s : SheetFiles(folder))
            d.sheetBytes += bvtest::ReadFile(SheetName(folder, s));
        // without the temporary folder, which a warning may name
        const std::string here = dir.File("");
        for (const bvtest::Message& m : msgs.All()) {
            if (m.cls > DMCwarning)
                continue;
            std::string text = m.text;
            for (size_t at; (at = text.find(here)) != std::string::npos;)
                text.erase(at, here.size());
            d.warnings.push_back(text);
        }
        for (int i = 0; i < 3; i++)
            d.nextRandom.push_back(jr_rand());
        return d;
    }

    std::vector<DBRecord> records;
};

// Taken from a build that made every thumbnail one by one, and says why
// the cut file and the gone one have none.
const uint64_t kDigest = 0x68fa7a815c2a07d2ull;

TEST_F(NewScreen, OneByOneKeepsItsBytes)
{
    const Delivery d = Show(0, false);
    EXPECT_EQ(d.Digest(), kDigest) << std::hex << "0x" << d.Digest();
}

TEST_F(NewScreen, ReadAheadDeliversTheSameBytes)
{
    const Delivery one = Show(0, false);
    const uint64_t before = PThumbReadsAhead();
    const Delivery ahead = Show(1, true);
    // all but the one cut short, the one gone, and the two that drew
    // after the first that drew (at full and half scale)
    EXPECT_EQ(PThumbReadsAhead() - before, 12u);
    EXPECT_EQ(ahead.answers, one.answers);
    ASSERT_EQ(ahead.pictures.size(), one.pictures.size());
    for (size_t k = 0; k < one.pictures.size(); k++)
        EXPECT_TRUE(ahead.pictures[k] == one.pictures[k]) << "picture " << k;
    EXPECT_TRUE(ahead.sheetBytes == one.sheetBytes);
    EXPECT_EQ(ahead.warnings, one.warnings);
    EXPECT_EQ(ahead.nextRandom, one.nextRandom);
    EXPECT_EQ(ahead.Digest(), kDigest) << std::hex << "0x" << ahead.Digest();
}

} // namespace
