// The exchange layer's writers killed with SIGKILL at random moments: the
// image export, the web album, and record text and the catalog written
// over an existing file. After each kill every file under a final name is
// either the one that was there before or the one a whole run writes,
// byte for byte: no partial file bears a final name. The catalog the
// records come from is unchanged, to the byte. Temporary files a kill
// leaves behind are hidden ones beside their destination; their number
// is printed.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chooseimage.h"
#include "exchange_pictures.h"
#include "filechecks.h"
#include "imgexport.h"
#include "jrandom.h"
#include "recordexchange.h"
#include "support/controllerfixture.h"
#include "safewrite.h"
#include "support/killed.h"
#include "webalbum.h"

namespace {

enum {
    ROUNDS = 20,
    STARTED = 1, // the child is about to write
    FINISHED = 2,
    NPICTURES = 8,
    NPHOTOS = 4000 // catalog records besides the pictures', for long record writes
};

using Files = std::map<std::string, std::string>;

// A web page says when it was made: that line differs from run to run.
std::string WithoutClock(std::string text)
{
    const size_t at = text.find("<i>Page created ");
    const size_t end = at == std::string::npos ? at : text.find("</i>", at);
    if (end != std::string::npos)
        text.replace(at, end - at, "<i>Page created (time)");
    return text;
}

// Every regular file under root, by its path below root.
Files Snapshot(const std::string& root)
{
    namespace fs = std::filesystem;
    Files files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] =
                WithoutClock(bvtest::ReadFile(e.path().string()));
    return files;
}

std::string Leaf(const std::string& rel)
{
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// A writer's temporary file: "<leaf>.XXXXXX" or ".<leaf>.XXXXXX" beside
// the final name, the leaf perhaps cut.
bool IsTemporary(const std::string& rel, const Files& finals)
{
    std::string leaf = Leaf(rel);
    if (leaf.size() < 8 || leaf[leaf.size() - 7] != '.')
        return false;
    leaf.erase(leaf.size() - 7);
    const size_t mark = leaf.rfind(SAFEWRITE_TEMP_MARK);
    if (mark != std::string::npos)
        leaf.erase(mark);
    if (leaf[0] == '.')
        leaf.erase(0, 1);
    for (const auto& f : finals)
        if (!leaf.empty() && Leaf(f.first).compare(0, leaf.size(), leaf) == 0)
            return true;
    return false;
}

// What a writer's rounds found.
struct Tally {
    int killed = 0, untouched = 0, partly = 0, whole = 0, temporaries = 0;
};

class KilledWriters : public bvtest::ControllerFixture<bvtest::CoreTest> {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        static bool loaded = PloadStandardReaders() > 0;
        ASSERT_TRUE(loaded);
        gImageChooser = nullptr;
        src = dir.File("src");
        cat = dir.File("cat");
        out = dir.File("out");
        before = dir.File("before");
        for (const std::string& d : {src, cat, before})
            ASSERT_EQ(0, mkdir(d.c_str(), 0755));
        MakeCatalog();
    }
    void TearDown() override
    {
        gImageChooser = chooseImage;
        ControllerFixture::TearDown();
    }

    // The pictures (JPEGs, every other one turned so that the export
    // renders it, and a Radiance picture) and many plain records, all in
    // one catalog and shown.
    void MakeCatalog()
    {
        ASSERT_TRUE(main->OpenCatalog((cat + "/home.qvc").c_str()));
        ctx()->Clear(nullptr);
        ctx()->SetSource(src.c_str());
        for (int k = 0; k < NPICTURES; k++) {
            const std::string path = src + "/p" + std::to_string(k) + ".jpg";
            ASSERT_TRUE(xpics::WriteJPEG(path, 640 + 8 * k, 480, 85));
            DBRecord& r = ctx()->Display().NewRecord();
            r = xpics::RecordOf(path);
            r.SetField(PDBFlocation, src.c_str());
            r.SetField(PDBFsubject, "harbour");
            if (k % 2 == 0)
                r.SetField(PDBForient, 90);
        }
        ASSERT_TRUE(xpics::WriteRadiance(src + "/bright.hdr", 320, 240));
        DBRecord& hdr = ctx()->Display().NewRecord();
        hdr = xpics::RecordOf(src + "/bright.hdr");
        hdr.SetField(PDBFlocation, src.c_str());
        hdr.SetField(PDBFsubject, "harbour");
        pictures = ctx()->Display().GetSize();
        for (int k = 0; k < NPHOTOS; k++) {
            DBRecord& r = ctx()->Display().NewRecord();
            r = Photo(k);
            const std::string title = "a title of some length, \"quoted\", number " +
                                      std::to_string(k);
            r.SetField(PDBFtitle, title.c_str());
        }
        ctx()->Reconcile();
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), pictures + NPHOTOS);
        main->SetUndoable(false);
        catalogFiles = Snapshot(cat);
        ASSERT_FALSE(catalogFiles.empty());
    }

    // out as each round starts: a copy of before.
    void FreshOut()
    {
        bvtest::RemoveTree(out);
        ASSERT_EQ(0, mkdir(out.c_str(), 0755));
        for (const auto& f : Snapshot(before)) {
            const std::string path = out + "/" + f.first;
            const size_t slash = path.rfind('/');
            mkdir(path.substr(0, slash).c_str(), 0755);
            ASSERT_TRUE(bvtest::WriteFile(path, f.second));
        }
    }

    // The child: reports STARTED, writes, reports the time it took (as
    // minus the microseconds) and FINISHED. The codecs' random numbers
    // start alike in every child.
    std::function<void(int)> Child(const std::function<bool()>& write)
    {
        return [write](int fd) {
            jr_srand(7);
            bvtest::ReportStep(fd, STARTED);
            const auto t0 = std::chrono::steady_clock::now();
            if (!write())
                _exit(3);
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - t0);
            bvtest::ReportStep(fd, -1 - (int)took.count());
            bvtest::ReportStep(fd, FINISHED);
        };
    }

    // A whole run in a child: what it leaves in out, and how long its
    // writing took.
    Files WholeRun(const std::function<bool()>& write, long* micros)
    {
        FreshOut();
        const bvtest::KilledChild child = bvtest::RunKilledAfter(Child(write), FINISHED, 0);
        EXPECT_TRUE(child.done.size() == 3 && child.done.back() == FINISHED) << child.status;
        *micros = child.done.size() == 3 ? -1L - child.done[1] : 0;
        return Snapshot(out);
    }

    // Rounds of the writer killed within its whole run's time; checks each.
    void Rounds(const char* what, const std::function<bool()>& write)
    {
        Tally t;
        const Files old = Snapshot(before);
        long micros = 0;
        const Files whole = WholeRun(write, &micros);
        EXPECT_NE(whole, old) << what << ": a whole run writes something";
        const unsigned seed = bvtest::KillSeed();
        std::mt19937 rng(seed);
        for (int round = 0; round < ROUNDS; round++) {
            SCOPED_TRACE(std::string(what) + ", seed " + std::to_string(seed) + ", round " +
                         std::to_string(round));
            FreshOut();
            const long delay = std::uniform_int_distribution<long>(0, micros)(rng);
            const bvtest::KilledChild child =
                bvtest::RunKilledAfter(Child(write), STARTED, delay);
            EXPECT_TRUE(child.killed) << "status " << child.status;
            t.killed += child.killed;
            const Files now = Snapshot(out);
            Check(old, whole, now, &t);
            EXPECT_EQ(Snapshot(cat), catalogFiles) << "the catalog changed";
            if (testing::Test::HasFailure())
                break;
        }
        std::printf("[ killed ] %s: %d rounds in %ld us runs (seed %u), %d killed; %d left the "
                    "old files, %d part of the new ones, %d all of them; %d temporary files "
                    "left\n",
                    what, ROUNDS, micros, seed, t.killed, t.untouched, t.partly, t.whole,
                    t.temporaries);
    }

    void Check(const Files& old, const Files& whole, const Files& now, Tally* t)
    {
        int fresh = 0, changes = 0;
        for (const auto& f : now) {
            if (!old.count(f.first) && !whole.count(f.first) && IsTemporary(f.first, whole)) {
                t->temporaries++;
                continue;
            }
            const auto o = old.find(f.first);
            const auto w = whole.find(f.first);
            const bool isOld = o != old.end() && o->second == f.second;
            const bool isNew = w != whole.end() && w->second == f.second;
            EXPECT_TRUE(isOld || isNew) << f.first << " is partial or foreign, "
                                        << f.second.size() << " bytes";
            fresh += isNew && !isOld;
        }
        for (const auto& w : whole) {
            const auto o = old.find(w.first);
            changes += o == old.end() || o->second != w.second;
        }
        for (const auto& f : old)
            EXPECT_EQ(1u, now.count(f.first)) << f.first << " was removed";
        (fresh == 0 ? t->untouched : fresh < changes ? t->partly : t->whole)++;
    }

    std::vector<DBRecord> Pictures()
    {
        std::vector<DBRecord> recs;
        for (int i = 0; i < pictures; i++)
            recs.push_back(ctx()->Display()[i]);
        return recs;
    }

    std::string src, cat, out, before;
    int pictures = 0;
    Files catalogFiles;
};

TEST_F(KilledWriters, ImageExportLeavesOldOrWholeFiles)
{
    // Two names the export writes over, and one it leaves alone.
    ASSERT_TRUE(xpics::WriteJPEG(before + "/p0.jpg", 16, 16, 50));
    ASSERT_TRUE(xpics::WriteJPEG(before + "/p1.jpg", 16, 16, 50));
    ASSERT_TRUE(bvtest::WriteFile(before + "/notes.txt", "kept\n"));
    const std::vector<DBRecord> recs = Pictures();
    const std::string folder = out;
    Rounds("image export", [&recs, folder] {
        ImgExporter exporter{wxString(folder)};
        exporter.overwrite = true;
        exporter.exposureMode = 1;
        for (const DBRecord& r : recs)
            exporter.Protect(r);
        for (const DBRecord& r : recs)
            if (!exporter.Export(r))
                return false;
        return true;
    });
}

TEST_F(KilledWriters, WebAlbumLeavesOldOrWholeFiles)
{
    ASSERT_TRUE(bvtest::WriteFile(before + "/album.html", "<HTML>the old page</HTML>\n"));
    const std::vector<DBRecord> recs = Pictures();
    const std::string page = out + "/album.html";
    Rounds("web album", [&recs, page] {
        WebAlbumAuthor author(wxString(page), "Killed");
        author.fileCopies = true;
        author.exposureMode = 1;
        author.infoFlags = 0x3fff;
        for (const DBRecord& r : recs)
            author.Protect(r);
        for (const DBRecord& r : recs)
            if (!author.ImageLink(r))
                return false;
        return author.Close();
    });
}

TEST_F(KilledWriters, RecordTextOverAnExistingFileIsOldOrNew)
{
    ASSERT_TRUE(bvtest::WriteFile(before + "/records.txt", "File\nold.jpg\n"));
    PContextState* state = ctx();
    const std::string path = out + "/records.txt";
    Rounds("record text", [state, path] {
        return saveRecords(wxString(path), state) == state->Display().GetSize();
    });
}

TEST_F(KilledWriters, CatalogExportOverAnExistingFileIsOldOrNew)
{
    ASSERT_TRUE(bvtest::WriteFile(before + "/catalog.txt", "File\nold.jpg\n"));
    PContext* catalog = ctx();
    const std::string path = out + "/catalog.txt";
    Rounds("catalog export", [catalog, path] {
        return saveCatalog(wxString(path), catalog) == NPICTURES + 1 + NPHOTOS;
    });
}

} // namespace
