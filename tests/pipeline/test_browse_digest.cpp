// The pixels of browsing: the thumbnails (their pixels and the contact
// sheet written to the cache) and the frame shown zoomed to fit a screen,
// for pictures small, large, upright and of odd size. The digests were
// taken from a build known to be right: a faster decoder or mapping must
// give back every byte.
#include "test_thumb_util.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pimagering.h"

namespace {

using namespace thumbt;

uint64_t fnv1a(const uchar* p, size_t n, uint64_t h = 1469598103934665603ull)
{
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Rows packed, so that padding never counts.
uint64_t pixelDigest(const _ImgStruct& im)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < im.yres; y++)
        h = fnv1a(im.img + (size_t)y * im.rowsize, (size_t)im.xres * 3, h);
    return h;
}

uint64_t fileDigest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << path;
    return fnv1a(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
}

struct Picture {
    int w, h;
    int seed;
    uint64_t thumb;   // the 320 thumbnail's pixels
    uint64_t screen;  // the frame fitted to 1920 by 1080
};

// Reduced decodes by 8, 4, 2 and none; wider and taller than the screen;
// sides that no scale divides.
const Picture kPictures[] = {
    {3000, 2000, 1,
     0x997d3726b49673d5ull, 0x040b5af88e4b9131ull},
    {1603, 1201, 2,
     0xf496e0a1f4726de5ull, 0x9e7f2648416f8e33ull},
    {900, 1500, 3,
     0x6fca0747dfe20780ull, 0x72f664d6732fcdc5ull},
    {700, 500, 4,
     0x347244e1eb316da1ull, 0xfbb8ed3a85d4312aull},
    {2561, 1441, 5,
     0xd2cc19f0ea0b10e6ull, 0x4a97c419e94318e0ull},
};
const uint64_t kSheet = 0xcbc8de4d87f0708eull;

class BrowseDigest : public ThumbTest {};

TEST_F(BrowseDigest, ThumbnailsSheetAndFittedFramesKeepTheirBytes)
{
    std::vector<DBRecord> recs;
    for (const Picture& p : kPictures)
        recs.push_back(RecordOf(
            WriteJpeg(dir.File("p" + std::to_string(p.seed) + ".jpg"), p.w, p.h, p.seed)));
    bvtest::TempDir cache;
    {
        PThumbnailer tn(cache.path().c_str());
        for (size_t i = 0; i < recs.size(); i++) {
            Request rq(PBigThumbWidth);
            ASSERT_EQ(tn.GetThumbnail(&rq.im, recs[i]), PTSdone);
            EXPECT_EQ(pixelDigest(rq.im), kPictures[i].thumb)
                << std::hex << "thumbnail " << i << ": 0x" << pixelDigest(rq.im);
        }
    }
    const uint64_t sheet = fileDigest(cache.File("C000000001.jpg"));
    EXPECT_EQ(sheet, kSheet) << std::hex << "sheet: 0x" << sheet;

    PImageRing* ring = nullptr;
    for (size_t i = 0; i < recs.size(); i++) {
        PImageRing* view = new PImageRing(recs[i], ring);
        ring = ring ? ring : view;
        Request screen(1920, 1080);
        ASSERT_TRUE(view->MapImage(&screen.im, nullptr, nullptr));
        EXPECT_EQ(pixelDigest(screen.im), kPictures[i].screen)
            << std::hex << "screen " << i << ": 0x" << pixelDigest(screen.im);
    }
    delete ring;
}

} // namespace
