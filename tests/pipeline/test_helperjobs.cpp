// Jobs on helper threads taken back in turn: every job runs once, a job
// no helper took runs on the owner when waited for, and the queue's end
// runs what was never waited for. Then the export's use of it: pictures
// decoded on the owner, one after another, while helpers reduce and
// encode the ones before; the files must be the bytes of doing it all on
// one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "helperjobs.h"
#include "imgreader.h"
#include "jrandom.h"
#include "picache.h"
#include "pimagering.h"
#include "piresamp.h"
#include "quorvex.h"

namespace {

TEST(HelperJobs, EveryJobRunsOnceAndWaitSeesItsResult)
{
    for (int helpers : {0, 1, 4}) {
        SCOPED_TRACE(helpers);
        std::vector<int> slots(40, 0);
        std::atomic<int> onOwner{0};
        const std::thread::id owner = std::this_thread::get_id();
        {
            HelperJobs jobs(helpers);
            EXPECT_EQ(helpers, jobs.Helpers());
            std::vector<uint64_t> ids;
            for (size_t i = 0; i < slots.size(); i++)
                ids.push_back(jobs.Add([&slots, &onOwner, owner, i] {
                    slots[i] += int(i) + 1;
                    onOwner += std::this_thread::get_id() == owner;
                }));
            for (size_t i = 0; i < 30; i++) {
                jobs.Wait(ids[i]);
                EXPECT_EQ(int(i) + 1, slots[i]) << "job " << i << " done when waited for";
            }
            jobs.Wait(ids[3]); // again: returns at once
        }
        for (size_t i = 0; i < slots.size(); i++)
            EXPECT_EQ(int(i) + 1, slots[i]) << "job " << i << " ran once";
        if (helpers == 0) {
            EXPECT_EQ(40, onOwner.load()) << "without helpers the owner runs them";
        }
    }
}

const int kW = 2400, kH = 1800; // past the size the decoder splits in bands

std::string picturePath(int i)
{
    return "/tmp/bv_helperjobs_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".jpg";
}

bool writePicture(const std::string& path, int seed)
{
    _ImgStruct im = {kW, kH, &ICS_sRGB, 0, nullptr, nullptr};
    if (!PnewImage(&im, 0))
        return false;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uchar* p = im.img + size_t(y) * im.rowsize + size_t(x) * 3;
            p[0] = uchar(x * 255 / kW);
            p[1] = uchar((y * 7 + seed * 31) & 255);
            p[2] = uchar(((x ^ y) + seed) & 255);
        }
    _ImgWriteBuf wb;
    PsetWriteBuf(&wb, &im);
    wb.info.flags = 0x40000;
    wb.info.quality = 88;
    const bool ok = IWInterfaceJPEG.writeImage(path.c_str(), &wb) > 0;
    PfreeImage(&im);
    return ok;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One picture's work: its frame held at 1:1, the reduced target.
struct Reduction {
    std::unique_ptr<PImageRing> view;
    _ImgStruct whole = {0, 0, nullptr, 0, nullptr, nullptr};
    _ImgStruct out = {0, 0, nullptr, 0, nullptr, nullptr};
    std::string path;
    bool ok = false;
};

// Decodes picture i on this thread and makes its target.
bool load(int i, Reduction* r)
{
    r->view.reset(new PImageRing(picturePath(i).c_str(), nullptr));
    if (!r->view->Ready())
        return false;
    r->view->SetZoomRatio(1, 1);
    r->whole = {kW, kH, &ICS_sRGB, 0, nullptr, nullptr};
    r->out = {640, 480, &ICS_sRGB, 0, nullptr, nullptr};
    r->path = picturePath(i) + ".out";
    return r->view->MapImage(&r->whole, nullptr, nullptr) && PnewImage(&r->out, 0);
}

void reduce(Reduction* r)
{
    _ImgWriteBuf wb;
    r->ok = PsizeImage(&r->out, &r->whole, IRBbest) && PsetWriteBuf(&wb, &r->out) &&
            IWInterfaceJPEG.writeImage(r->path.c_str(), &wb) > 0;
}

void release(Reduction* r)
{
    PfreeImage(&r->out);
    PfreeImage(&r->whole);
    r->view.reset();
}

// Every picture's reduced file, the pictures decoded in order on this
// thread and reduced on `helpers` helpers; then the next random numbers.
std::vector<std::string> reduceAll(int n, int helpers, std::vector<int>* after)
{
    jr_srand(7);
    std::vector<std::string> files;
    std::vector<Reduction> work(static_cast<size_t>(n));
    {
        HelperJobs jobs(helpers);
        std::vector<uint64_t> ids;
        for (int i = 0; i < n; i++) {
            Reduction* r = &work[size_t(i)];
            EXPECT_TRUE(load(i, r));
            ids.push_back(jobs.Add([r] { reduce(r); }));
        }
        for (int i = 0; i < n; i++) {
            jobs.Wait(ids[size_t(i)]);
            EXPECT_TRUE(work[size_t(i)].ok);
            release(&work[size_t(i)]);
            files.push_back(readAll(work[size_t(i)].path));
            unlink(work[size_t(i)].path.c_str());
        }
    }
    for (int k = 0; k < 4; k++)
        after->push_back(jr_rand());
    return files;
}

TEST(HelperJobs, PicturesReducedOnHelpersAreTheOneThreadBytes)
{
    PloadStandardReaders();
    const int n = 4;
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(writePicture(picturePath(i), i));
    std::vector<int> alone, shared;
    const std::vector<std::string> one = reduceAll(n, 0, &alone);
    const std::vector<std::string> many = reduceAll(n, 3, &shared);
    for (int i = 0; i < n; i++) {
        EXPECT_GT(one[size_t(i)].size(), 1000u);
        EXPECT_TRUE(one[size_t(i)] == many[size_t(i)]) << "picture " << i;
    }
    EXPECT_EQ(alone, shared) << "the decodes drew the same numbers";
    for (int i = 0; i < n; i++)
        unlink(picturePath(i).c_str());
}

} // namespace
