// Memory of browsing a folder and then displaying each of its pictures in
// one viewer: the cache budget, not the number of pictures, bounds what
// stays resident, and nothing is left behind.
#include "test_thumb_util.h"

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pimagering.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
// The sanitizer's runtime has it; GCC ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

namespace {

using namespace thumbt;

const int kPictures = 120, kWidth = 1200, kHeight = 900;
const unsigned long kFrameBytes = (unsigned long)kWidth * kHeight * 3;
const unsigned long kMiB = 1ul << 20;
// About four frames: the pass holds 30 times more pictures than fit.
const unsigned long kBudget = 12 * kMiB;

// The peak may pass base + budget + frame by what the cache does not
// count: the contact sheet being filled (1.8 MiB), the screen target
// (1.4 MiB), the decoders' working memory, and the free space the
// allocator keeps (a freed frame stays in its heap once frames stop being
// mapped). Ignoring the budget would hold all 120 frames, 370 MiB.
const double kPeakSlack = 24.0 * kMiB;
// From picture 20 to 120 the ring gains 100 views without pixels (a few
// kilobytes each) and the allocator shifts; one frame kept per picture
// would add 300 MiB, 40 KB lost per picture 4 MiB.
const double kGrowthSlack = 4.0 * kMiB;

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double)resident * (double)sysconf(_SC_PAGESIZE);
}

// The kernel's high-water mark, reset at the start of the pass when it
// lets us; 0 when it cannot be read.
double highWaterBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6) * 1024.0;
    return 0;
}

bool resetHighWater()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// Bytes the program holds on the heap now.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(BV_ADDRESS_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

struct Samples {
    std::vector<double> rss;
    void Take() { rss.push_back(residentBytes()); }
    double Max() const { return *std::max_element(rss.begin(), rss.end()); }
};

class BrowseMemory : public ThumbTest {
protected:
    void Browse(PThumbnailer* tn, const std::vector<DBRecord>& recs)
    {
        for (const DBRecord& r : recs) {
            Request rq(PBigThumbWidth);
            ASSERT_EQ(tn->GetThumbnail(&rq.im, r), PTSdone);
            samples.Take();
        }
    }

    // Each picture opened into one ring and mapped onto the screen; the
    // cache's count of resident bytes stays within the budget throughout.
    PImageRing* Display(const std::vector<DBRecord>& recs)
    {
        PImageRing* ring = nullptr;
        for (const DBRecord& r : recs) {
            PImageRing* view = new PImageRing(r, ring);
            ring = ring ? ring : view;
            Request screen(800, 600);
            EXPECT_TRUE(view->MapImage(&screen.im, nullptr, nullptr));
            EXPECT_LE(CacheObject::tab.ResidentBytes(), kBudget);
            samples.Take();
        }
        return ring;
    }

    Samples samples;
};

TEST_F(BrowseMemory, BudgetBoundsResidentMemoryWithoutGrowthOrLeaks)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, kPictures, kWidth, kHeight);
    ASSERT_EQ(recs.size(), (size_t)kPictures);
    Budget budget(kBudget);
    bvtest::TempDir cache;
    PThumbnailer tn(cache.path().c_str());
    const double base = residentBytes();
    const bool highWater = resetHighWater();

    ASSERT_NO_FATAL_FAILURE(Browse(&tn, recs));
    PImageRing* ring = Display(recs);
    ASSERT_TRUE(ring);
    ASSERT_TRUE(ring->CurrentFrame());
    EXPECT_EQ(ring->CurrentFrame()->GetSize(), kFrameBytes);
    EXPECT_FALSE(ring->CurrentFrame()->IsResident()) << "the first frame was never purged";
    const double peak = std::max(samples.Max(), highWater ? highWaterBytes() : 0.0);
    const double at20 = samples.rss[kPictures + 19], last = samples.rss.back();
    delete ring;

    if (!kSanitized) { // the sanitizer's shadow memory and quarantine fill RSS
        EXPECT_LE(peak, base + kBudget + kFrameBytes + kPeakSlack)
            << "peak " << peak / kMiB << " MiB over a base of " << base / kMiB << " MiB";
        EXPECT_LE(last, at20 + kGrowthSlack)
            << "after picture 20: " << at20 / kMiB << " MiB, after the last " << last / kMiB;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(BV_ADDRESS_SANITIZER)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A viewer keeps a view of every picture it opened: a view of a record on
// the standard table must not carry a field table of its own (12 KB).
TEST_F(BrowseMemory, ViewsOfStandardRecordsStaySmall)
{
    const std::vector<DBRecord> recs = MakeRecords(dir, 1, 64, 48);
    const int views = 200;
    const size_t before = heapInUse();
    PImageRing* ring = new PImageRing(recs[0], nullptr);
    for (int k = 1; k < views; k++)
        new PImageRing(recs[0], ring);
    const double each = (double)(heapInUse() - before) / views;
    delete ring;
    EXPECT_LT(each, 4096.0) << "bytes a view";
}

} // namespace
