// A sequence rename killed at random moments: a child process renames
// images with sound notes under a catalog and is killed with SIGKILL. The
// next start-up opens the catalog; then no image or note is lost or
// changed, the images have all their old names or all their new ones,
// each note is beside its image, every catalog record names its image's
// file, no rename journal is left, and a rename the child finished is
// there.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "guiops.h"
#include "lumicorder.h"
#include "pfileid.h"
#include "picache.h"
#include "pmainw.h"
#include "prename.h"
#include "quorvex.h"
#include "prename_journal.h"
#include "support/guidoubles.h"
#include "support/killed.h"
#include "support/msgcapture.h"
#include "support/tempfile.h"

namespace {

const int kImages = 8;

std::string ImageName(int k) { return "img_" + std::to_string(k) + ".jpg"; }
std::string ImageContent(int k) { return "image " + std::to_string(k) + std::string(4000 + k, 'i'); }
std::string NoteContent(int k) { return "note " + std::to_string(k); }
bool HasNote(int k) { return k % 2 == 0; }

long Micros(double seconds) { return (long)(seconds * 1e6); }

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Windows that do nothing: the controller runs here without a display.
using bvtest::NullBrowser;
using bvtest::NullFrame;
using bvtest::NullList;

NullFrame gNullFrame;
NullBrowser gNullBrowser;
NullList gNullList;

PMainWindow* NewController()
{
    PMainWindow* main = new PMainWindow;
    main->SetWindows(&gNullFrame, &gNullBrowser, &gNullList);
    return main;
}

// One round's folder of images and notes, and its catalog beside it.
struct Round {
    bvtest::TempDir root;
    std::string folder = root.File("photos");
    std::string catalog = root.File("c.qvc");
};

void ShowFolder(PMainWindow* main, const std::string& folder)
{
    PContext* ctx = main->catalog();
    ctx->Clear(nullptr);
    ctx->SetSource(folder.c_str());
    for (int k = 0; k < kImages; k++) {
        DBRecord& r = ctx->Display().NewRecord();
        r.Init(&PDBFInfo, false);
        PgrokFile(&r, (folder + "/" + ImageName(k)).c_str());
        r.SetField(PDBFxsize, 640);
        r.SetField(PDBFysize, 480);
        r.SetField(PDBFsubject, "Trip");
    }
    ctx->Reconcile();
}

void Prepare(const Round& round, PMainWindow* main)
{
    ASSERT_EQ(mkdir(round.folder.c_str(), 0755), 0);
    for (int k = 0; k < kImages; k++) {
        ASSERT_TRUE(bvtest::WriteFile(round.folder + "/" + ImageName(k), ImageContent(k)));
        if (HasNote(k)) {
            ASSERT_TRUE(bvtest::WriteFile(round.folder + "/img_" + std::to_string(k) + ".WAV",
                                          NoteContent(k)));
        }
    }
    ASSERT_TRUE(main->OpenCatalog(round.catalog.c_str()));
    ShowFolder(main, round.folder);
    main->catalog()->SelectNone();
    ASSERT_EQ(main->catalog()->AddRecords(), kImages);
    main->SetUndoable(false);
    main->CloseCatalog();
}

// When the rename began and ended, in seconds on the monotonic clock.
struct RenameSpan {
    double begin = 0;
    double end = 0;
};

// Steps a child reports.
enum { kRenameBegins = 2, kRenameDone = 1 };

// The child's work: the shown folder renamed in sequence (its beginning and
// end reported; its span written to spanFd), the catalog closed. Never
// returns.
void RenameInChild(const Round& round, int reportFd = -1, int spanFd = -1)
{
    bvtest::MessageCapture quiet;
    gMain = NewController();
    if (!gMain->OpenCatalog(round.catalog.c_str()))
        _exit(3);
    ShowFolder(gMain, round.folder);
    gMain->catalog()->SelectAll();
    RenameSpan span;
    if (reportFd >= 0)
        bvtest::ReportStep(reportFd, kRenameBegins);
    span.begin = Now();
    const int renamed = renameSequenceAs("Trip");
    span.end = Now();
    if (reportFd >= 0 && renamed == kImages)
        bvtest::ReportStep(reportFd, kRenameDone);
    if (spanFd >= 0 && write(spanFd, &span, sizeof span) != (ssize_t)sizeof span)
        _exit(5);
    gMain->CloseCatalog();
    _exit(renamed == kImages ? 0 : 4);
}

// What one round left behind.
struct Outcome {
    int renamedImages = 0;
    int separatedNotes = 0;   // note still under the image's other name
    int staleRecords = 0;     // record naming a file that is gone
    int missingRecords = 0;   // fewer records than images
    int putBack = 0;          // files the start-up renamed back
};

std::string NoteOf(const std::string& imageName)
{
    return soundNotePath(imageName);
}

// Checks every file; fills where each image and note now is.
void CheckFiles(const Round& round, Outcome* out, std::map<int, std::string>* imageAt)
{
    std::map<std::string, std::vector<std::string>> byContent;
    for (const std::string& name : Names(round.folder))
        byContent[bvtest::ReadFile(round.folder + "/" + name)].push_back(name);
    for (int k = 0; k < kImages; k++) {
        const std::vector<std::string>& at = byContent[ImageContent(k)];
        ASSERT_EQ(at.size(), 1u) << "image " << k << " lost or doubled";
        const std::string& name = at[0];
        ASSERT_TRUE(name == ImageName(k) ||
                    (name.size() == 11 && name.compare(0, 4, "Trip") == 0 &&
                     name.compare(7, 4, ".jpg") == 0))
            << name;
        (*imageAt)[k] = name;
        out->renamedImages += name != ImageName(k);
        if (!HasNote(k))
            continue;
        const std::vector<std::string>& notes = byContent[NoteContent(k)];
        ASSERT_EQ(notes.size(), 1u) << "note " << k << " lost or doubled";
        if (notes[0] != NoteOf(name)) {
            ASSERT_TRUE(notes[0] == NoteOf(ImageName(k)) || notes[0].compare(0, 4, "Trip") == 0)
                << notes[0];
            out->separatedNotes++;
        }
    }
    size_t files = 0;
    for (const auto& entry : byContent)
        files += entry.second.size();
    EXPECT_EQ(files, (size_t)(kImages + kImages / 2)) << "a stray file";
}

// The next start-up: the catalog opened by a controller of its own, which
// puts back what a cut rename left.
void StartUp(const Round& round, Outcome* out)
{
    bvtest::MessageCapture log;
    PMainWindow* next = NewController();
    PMainWindow* saved = gMain;
    gMain = next;
    ASSERT_TRUE(next->OpenCatalog(round.catalog.c_str())) << log.Dump();
    out->putBack = log.Contains(DMCinfo, "of an interrupted rename");
    EXPECT_EQ(log.Count(DMCdata), 0) << log.Dump();
    next->CloseCatalog();
    gMain = saved;
    delete next;
    EXPECT_NE(access(renameJournalPath(round.catalog.c_str()).c_str(), F_OK), 0)
        << "rename journal left";
}

// Every record of the reopened catalog names a file that exists and is its
// image (the record's length and hash).
void CheckCatalog(const Round& round, Outcome* out)
{
    bvtest::MessageCapture quiet;
    PContext ctx;
    ASSERT_TRUE(ctx.OpenDB(round.catalog.c_str(), false)) << quiet.Dump();
    const long n = ctx.GetDB()->TotalRecords();
    std::vector<DBRecord> all((size_t)(n > 0 ? n : 0));
    ASSERT_EQ(ctx.GetDB()->GetRecords(all.data(), (int)n, 0), n);
    out->missingRecords = kImages - (int)n;
    for (const DBRecord& r : all) {
        char path[1024];
        ASSERT_TRUE(PcurrentFile(path, sizeof path, r));
        int hash = 0, bytes = 0;
        const bool same = PhashFile(&hash, &bytes, path) && hash == r[PDBFhashval].GetInt(0) &&
                          bytes == r[PDBFnbytes].GetInt(0);
        out->staleRecords += !same;
        EXPECT_TRUE(same) << "record of " << path << " names no file of its image";
    }
    ctx.CloseDB();
}

// What a round must show after the start-up; finished: the child reported
// its rename done.
void CheckRound(const Round& round, bool finished, Outcome* out)
{
    StartUp(round, out);
    std::map<int, std::string> imageAt;
    CheckFiles(round, out, &imageAt);
    CheckCatalog(round, out);
    EXPECT_EQ(out->missingRecords, 0);
    EXPECT_EQ(out->staleRecords, 0);
    EXPECT_EQ(out->separatedNotes, 0);
    EXPECT_TRUE(out->renamedImages == 0 || out->renamedImages == kImages)
        << out->renamedImages << " of " << kImages << " renamed";
    if (finished) {
        EXPECT_EQ(out->renamedImages, kImages) << "a finished rename is lost";
    }
}

TEST(RenameKilled, FilesSurviveAndRecordsFindThem)
{
    bvtest::MessageCapture quiet;
    PMainWindow* main = NewController();
    gMain = main;
    // How long a whole child takes, and when its rename runs, to spread the
    // kills over both.
    double whole = 0;
    RenameSpan span;
    {
        Round round;
        Prepare(round, main);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const double start = Now();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            RenameInChild(round, -1, fds[1]);
        close(fds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        whole = Now() - start;
        ASSERT_EQ(read(fds[0], &span, sizeof span), (ssize_t)sizeof span);
        close(fds[0]);
        span.begin -= start;
        span.end -= start;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(access(renameJournalPath(round.catalog.c_str()).c_str(), F_OK), 0);
        Outcome out;
        CheckRound(round, true, &out);
        EXPECT_EQ(out.putBack, 0);
    }
    const unsigned seed = bvtest::KillSeed();
    std::mt19937 random(seed);
    // Every other kill falls while files are being renamed.
    std::uniform_real_distribution<double> anywhere(0.0, whole * 1.2);
    std::uniform_real_distribution<double> renaming(0.0, span.end - span.begin);
    int cut = 0, finished = 0, putBack = 0, stale = 0;
    for (int round_no = 0; round_no < 50; round_no++) {
        SCOPED_TRACE("round " + std::to_string(round_no) + ", BV_KILL_SEED=" +
                     std::to_string(seed));
        Round round;
        Prepare(round, main);
        const auto work = [&round](int fd) { RenameInChild(round, fd); };
        const bvtest::KilledChild child =
            round_no % 2 ? bvtest::RunKilledAfter(work, kRenameBegins, Micros(renaming(random)))
                         : bvtest::RunKilled(work, Micros(anywhere(random)));
        const bool done = std::find(child.done.begin(), child.done.end(), kRenameDone) !=
                          child.done.end();
        cut += child.killed;
        finished += done;
        Outcome out;
        CheckRound(round, done, &out);
        putBack += out.putBack;
        stale += out.staleRecords > 0;
    }
    std::printf("50 rounds over %.1f ms (renaming from %.1f to %.1f ms), %d cut short, %d "
                "finished before the kill, %d put back at start-up, %d with a catalog record "
                "naming a missing file\n",
                whole * 1e3, span.begin * 1e3, span.end * 1e3, cut, finished, putBack, stale);
    gMain = nullptr;
    delete main;
}

} // namespace
