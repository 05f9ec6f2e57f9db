// A screen of quick thumbnails from a cache of many sheets, one of them
// missing and one cut short, with records the cache never saw and a sheet
// still being filled: what each request delivers, one by one, at every
// scale a sheet is read at, and the same after its sheets were read ahead
// on every core.
#include "test_thumb_util.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "cache.h"
#include "jrandom.h"

namespace {

using namespace thumbt;

// Everything a screen's delivery leaves behind: each answer and picture,
// then the cache's count, its sheet files, its warnings, and the next
// numbers of the codecs' random sequence (so that later decodes match).
struct Delivery {
    std::vector<int> answers;
    std::vector<std::vector<uchar>> pictures;
    long nthumbs = 0;
    std::set<int> sheets;
    std::vector<std::string> warnings;
    std::vector<int> nextRandom;

    bool operator==(const Delivery& o) const
    {
        return answers == o.answers && pictures == o.pictures && nthumbs == o.nthumbs &&
               sheets == o.sheets && warnings == o.warnings && nextRandom == o.nextRandom;
    }
    uint64_t Digest() const
    {
        uint64_t h = fnv1a(answers.data(), answers.size() * sizeof(int), FNV1A_CATALOG_SEED);
        for (const auto& p : pictures)
            h = fnv1a(p.data(), p.size(), h);
        h = fnv1a(&nthumbs, sizeof nthumbs, h);
        for (int s : sheets)
            h = fnv1a(&s, sizeof s, h);
        for (const std::string& w : warnings)
            h = fnv1a(w.data(), w.size(), h);
        return fnv1a(nextRandom.data(), nextRandom.size() * sizeof(int), h);
    }
};

class ThumbScreen : public ThumbTest {
protected:
    // 40 pictures in sheets 1 to 7 (the last with four), sheet 3 removed,
    // sheet 5 cut to half its length; two pictures to be added to sheet 8
    // while the screen shows; three pictures never cached.
    void SetUp() override
    {
        ThumbTest::SetUp();
        // The codecs' sequence as a new thread has it: the pictures and
        // the sheets are the same whichever test runs first.
        jr_srand(1);
        cached = MakeRecords(dir, 40);
        added = MakeRecords(dir, 2, 400, 300, 100, "new");
        unknown = MakeRecords(dir, 3, 300, 400, 200, "odd");
        pristine = dir.File("pristine");
        mkdir(pristine.c_str(), 0755);
        {
            PThumbnailer tn(pristine.c_str());
            MakeAll(&tn, cached);
        }
        ASSERT_EQ(unlink(SheetName(pristine, 3).c_str()), 0);
        const std::string cut = SheetName(pristine, 5);
        ASSERT_EQ(truncate(cut.c_str(), FileLength(cut) / 2), 0);
    }

    // The screen's records: sheets visited out of order and more than
    // once, the new and the unknown pictures among them.
    std::vector<const DBRecord*> ScreenRecords() const
    {
        std::vector<const DBRecord*> out;
        for (int k = 0; k < 40; k++) {
            out.push_back(&cached[size_t((k * 17 + 5) % 40)]);
            if (k % 13 == 6)
                out.push_back(&unknown[size_t(k / 13)]);
            if (k == 20 || k == 30)
                out.push_back(&added[size_t(k / 10 - 2)]);
        }
        return out;
    }

    // A fresh copy of the pristine cache, numbered run.
    std::string CopyCache(int run) const
    {
        const std::string to = dir.File("run" + std::to_string(run));
        mkdir(to.c_str(), 0755);
        for (const char* name : {"tncache.qvc"})
            CopyFile(pristine + "/" + name, to + "/" + name);
        for (int s = 1; s <= 7; s++)
            if (FileLength(SheetName(pristine, s)) >= 0)
                CopyFile(SheetName(pristine, s), SheetName(to, s));
        return to;
    }

    static void CopyFile(const std::string& from, const std::string& to)
    {
        std::ofstream(to, std::ios::binary) << bvtest::ReadFile(from);
    }

    // Opens a copy, adds the two new pictures, then shows the screen at
    // side; before asks first (the prefetch) and says what it decoded.
    Delivery Show(int run, int side, int (*before)(PThumbnailer*, const std::vector<const DBRecord*>&,
                                                   const _ImgStruct&) = nullptr,
                  int* prefetched = nullptr)
    {
        const std::string folder = CopyCache(run);
        Delivery d;
        msgs.Clear();
        jr_srand(17);
        {
            PThumbnailer tn(folder.c_str());
            for (const DBRecord& r : added) {
                Request rq(side);
                EXPECT_EQ(tn.GetThumbnail(&rq.im, r), PTSdone);
            }
            const std::vector<const DBRecord*> screen = ScreenRecords();
            if (before) {
                Request probe(side);
                const int n = before(&tn, screen, probe.im);
                if (prefetched)
                    *prefetched = n;
            }
            for (const DBRecord* r : screen) {
                Request rq(side);
                d.answers.push_back(tn.QuickThumb(&rq.im, *r));
                d.pictures.emplace_back(rq.im.img, rq.im.img + (size_t)rq.im.rowsize * rq.im.yres);
                d.answers.push_back(rq.im.xres * 1000 + rq.im.yres);
            }
            d.nthumbs = ThumbCount(tn);
        }
        d.sheets = SheetFiles(folder);
        for (const bvtest::Message& m : msgs.All())
            if (m.cls <= DMCwarning)
                d.warnings.push_back(m.text);
        for (int i = 0; i < 3; i++)
            d.nextRandom.push_back(jr_rand());
        return d;
    }

    std::vector<DBRecord> cached, added, unknown;
    std::string pristine;
};

// Sides read at 1/8, 1/4, 1/2 and full scale; the digests were taken from
// a build known to be right.
const struct {
    int side;
    uint64_t digest;
} kScreens[] = {
    {40, 0xd9872d011b0f7f60ull},
    {80, 0x62c871b1ba8b6cc4ull},
    {160, 0xe7921e9cabbb8bbcull},
    {320, 0xa1216d439e5cd63cull},
};

TEST_F(ThumbScreen, OneByOneDeliveryKeepsItsBytes)
{
    int run = 0;
    for (const auto& s : kScreens) {
        SCOPED_TRACE(s.side);
        const Delivery d = Show(run++, s.side);
        EXPECT_EQ(std::count(d.warnings.begin(), d.warnings.end(), "Missing contact sheet (3)"), 1);
        EXPECT_EQ(std::count(d.warnings.begin(), d.warnings.end(), "Missing contact sheet (5)"), 1);
        EXPECT_EQ(d.nthumbs, 42 - 12);
        EXPECT_EQ(d.sheets, (std::set<int>{1, 2, 4, 6, 7, 8}));
        EXPECT_EQ(d.Digest(), s.digest) << std::hex << "0x" << d.Digest();
    }
}

int prefetchAll(PThumbnailer* tn, const std::vector<const DBRecord*>& screen, const _ImgStruct& rq)
{
    return tn->PrefetchSheets(screen.data(), screen.size(), rq);
}

// The random sequence included: at full and half scale a sheet's pixels
// depend on what was drawn before its decode.
TEST_F(ThumbScreen, ReadAheadDeliversTheSameBytes)
{
    int run = 0;
    for (const auto& s : kScreens) {
        SCOPED_TRACE(s.side);
        const Delivery one = Show(run++, s.side);
        int decoded = -1;
        const Delivery ahead = Show(run++, s.side, prefetchAll, &decoded);
        EXPECT_TRUE(ahead == one);
        EXPECT_EQ(ahead.Digest(), s.digest) << std::hex << "0x" << ahead.Digest();
        // Sheets 1, 2, 4, 6 and 7 read well; 8 is in memory.
        EXPECT_GE(decoded, 1);
        EXPECT_LE(decoded, 5);
    }
}

// The first sheet the screen reads is grey: the read-ahead leaves it to
// its request, which converts it and draws from the sequence on the way,
// before any later sheet is read. A later sheet decoded ahead from the
// caller's sequence as it stood would then differ from a load one by one.
TEST_F(ThumbScreen, ASheetLeftToItsRequestDrawsBeforeTheLaterOnes)
{
    _ImgStruct grey = MakeImage<uint8_t>(PThumbNCols * PThumbCell, PThumbNRows * PThumbCell,
                                         &ICS_Y8, [](int x, int y, int) { return (x * 5 + y * 3) & 255; });
    ASSERT_TRUE(WritePicture(IWInterfaceJPEG, SheetName(pristine, 1), grey, 90));
    PfreeImage(&grey);
    int run = 200;
    for (int side : {160, 320}) {
        SCOPED_TRACE(side);
        const Delivery one = Show(run++, side);
        const Delivery ahead = Show(run++, side, prefetchAll);
        EXPECT_TRUE(ahead.pictures == one.pictures);
        EXPECT_TRUE(ahead == one);
    }
}

// At the scales that never draw, every sheet that reads well is decoded
// ahead, and the requests then decode nothing.
TEST_F(ThumbScreen, ReadAheadDecodesEveryGoodSheetOnce)
{
    for (int side : {40, 80}) {
        SCOPED_TRACE(side);
        int decoded = -1;
        Show(side, side, prefetchAll, &decoded);
        EXPECT_EQ(decoded, 5);
        int loads = 0;
        for (const bvtest::Message& m : msgs.All())
            loads += m.cls == DMCtrace && m.text.rfind("Loaded ", 0) == 0 &&
                     m.text.find("PThumbList") != std::string::npos;
        // Each of the five once, and the two bad ones tried by their requests.
        EXPECT_EQ(loads, 5);
    }
}

// A budget with room for two or three sheets: the prefetch holds no more
// than fits and leaves the rest to the requests, which deliver the same.
TEST_F(ThumbScreen, ReadAheadKeepsToTheCacheBudget)
{
    const unsigned long saved = CacheObject::tab.budget;
    const unsigned long sheet = PThumbList::SheetBytes(4);
    const std::string folder = CopyCache(99);
    {
        PThumbnailer tn(folder.c_str());
        CacheObject::tab.budget = CacheObject::tab.ResidentBytes() + 2 * sheet + sheet / 2;
        const std::vector<const DBRecord*> screen = ScreenRecords();
        Request rq(80);
        const int decoded = tn.PrefetchSheets(screen.data(), screen.size(), rq.im);
        EXPECT_GE(decoded, 2);
        EXPECT_LE(decoded * sheet, CacheObject::tab.budget);
        CacheObject::tab.budget = saved;
    }
    const Delivery one = Show(100, 80);
    CacheObject::tab.budget = 3 * sheet;
    const Delivery ahead = Show(101, 80, prefetchAll);
    CacheObject::tab.budget = saved;
    EXPECT_TRUE(ahead == one);
}

TEST_F(ThumbScreen, ReadAheadWithoutCacheOrRecordsDoesNothing)
{
    PThumbnailer closed;
    Request rq(80);
    const std::vector<const DBRecord*> screen = ScreenRecords();
    EXPECT_EQ(closed.PrefetchSheets(screen.data(), screen.size(), rq.im), 0);
    PThumbnailer tn(CopyCache(7).c_str());
    EXPECT_EQ(tn.PrefetchSheets(nullptr, 3, rq.im), 0);
    EXPECT_EQ(tn.PrefetchSheets(screen.data(), 0, rq.im), 0);
    const DBRecord* none[] = {nullptr, &unknown[0]};
    EXPECT_EQ(tn.PrefetchSheets(none, 2, rq.im), 0);
}

} // namespace
