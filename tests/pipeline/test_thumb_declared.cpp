// A few hundred bytes of JPEG may declare a picture of billions of pixels.
// The grid's visit of such a file, in a child whose resident memory is
// watched from outside: the child must never grow by more than a real
// picture's decode, and the cell must say why it has no thumbnail.
#include "test_thumb_util.h"

#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "formats/jpeg_testutil.h"

namespace {

using namespace thumbt;

const double kMiB = 1024.0 * 1024.0;
// Far above what thumbnails of small pictures take, far below what the
// declared pictures would.
const double kGrowthLimit = 300 * kMiB;

// Resident bytes of process pid; -1 once it is gone.
double residentOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atof(line.c_str() + 6) * 1024.0;
    return -1;
}


enum ChildResult { kRefused = 0, kThumbnailMade = 2, kReasonMissing = 3 };

class DeclaredSize : public ThumbTest {
protected:
    // The grid's calls for one screen: read-ahead, quick thumbnails, then
    // the final ones; each record's answer.
    std::vector<int> Visit(const std::vector<DBRecord>& records)
    {
        const std::string folder = dir.File("cache");
        mkdir(folder.c_str(), 0755);
        PThumbnailer tn(folder.c_str());
        std::vector<const DBRecord*> cells;
        for (const DBRecord& r : records)
            cells.push_back(&r);
        Request probe(160);
        tn.PrefetchSheets(cells.data(), cells.size(), probe.im);
        for (const DBRecord* r : cells) {
            Request rq(160);
            tn.QuickThumb(&rq.im, *r);
        }
        std::vector<int> answers;
        for (const DBRecord* r : cells) {
            Request rq(160);
            answers.push_back(tn.GetThumbnail(&rq.im, *r));
        }
        return answers;
    }

    // In the child: the folder as first seen, then as catalogued before the
    // file was replaced by one declaring w x h.
    int ChildVisit(const std::string& bytes, int w, int h)
    {
        const std::string fresh = dir.File("declared.jpg");
        bvtest::WriteFile(fresh, jt::declaring(bytes, w, h));
        const std::string swapped = WriteJpeg(dir.File("swapped.jpg"), 64, 48, 3);
        std::vector<DBRecord> records = {RecordOf(WriteJpeg(dir.File("plain.jpg"), 64, 48, 1)),
                                         RecordOf(fresh), RecordOf(swapped)};
        bvtest::WriteFile(swapped, jt::declaring(bytes, w, h));
        const std::vector<int> answers = Visit(records);
        if (answers[1] == PTSdone || answers[2] == PTSdone)
            return kThumbnailMade;
        const std::string said = "Out of memory: the picture declares " + std::to_string(w) + " x " +
                                 std::to_string(h) + " pixels, more than ";
        int told = 0;
        for (const bvtest::Message& m : msgs.All())
            for (const char* name : {"declared.jpg", "swapped.jpg"})
                told += m.text.find("No thumbnail of '" + std::string(name) + "': " + said) == 0;
        return told == 2 ? kRefused : kReasonMissing;
    }
};

TEST_F(DeclaredSize, AHugeDeclaredPictureNeverTakesTheMemory)
{
    const std::string prog = jt::make_jpeg(jt::gradient(64, 64, 3), 64, 64, 3, 90, JCS_RGB, {}, jt::progressive);
    const std::string base = jt::make_jpeg(jt::gradient(64, 64, 3), 64, 64, 3);
    const std::string ink = jt::make_jpeg(jt::gradient(64, 64, 4), 64, 64, 4, 90, JCS_CMYK, {}, jt::progressive);
    const struct {
        const char* what;
        const std::string& bytes;
        int w, h;
    } cases[] = {
        {"progressive, 64250 x 64250", prog, 64250, 64250},
        {"progressive, 49157 x 27397", prog, 49157, 27397},
        {"progressive CMYK, 60000 x 60000", ink, 60000, 60000},
        {"baseline, 64250 x 64250", base, 64250, 64250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double base_rss = residentOf(getpid());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(ChildVisit(c.bytes, c.w, c.h));
        double peak = 0;
        bool killed = false;
        int status = 0;
        for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited++) {
            const double rss = residentOf(child);
            peak = rss > peak ? rss : peak;
            if (rss > base_rss + kGrowthLimit || waited > 6000) { // 60 s
                kill(child, SIGKILL);
                killed = true;
                waitpid(child, &status, 0);
                break;
            }
            usleep(10000);
        }
        EXPECT_FALSE(killed) << "resident " << peak / kMiB << " MiB, from " << base_rss / kMiB << " MiB";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kRefused);
        EXPECT_LT(peak, base_rss + kGrowthLimit);
    }
}

} // namespace
