// Changes the catalog cannot write (a full disk, its folder gone): said
// once in a box with the reason, never dropped by a close without asking,
// written once a retry succeeds, and a kill meanwhile costs nothing that
// was on disk before.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbjournal.h"
#include "pmainw.h"
#include "support/controllerfixture.h"
#include "support/filelimit.h"
#include "support/idlesyncfixture.h"
#include "support/killed.h"
#include "support/msgcapture.h"

namespace {

using bvtest::FullDisk;
using bvtest::NRECORDS;

const char kFailed[] = "Could not sync the catalog; trying again when idle";

// The recording asker, with something done as each question comes (the
// person frees space before answering).
class ActingAsker : public bvtest::RecordingAsker {
public:
    int AskQuestion(const wxString& title, const wxString& message, const wxString& iconName,
                    int shownButtons, int customButtons, const wxString labels[4]) override
    {
        asked++;
        questions.push_back(message);
        lastButtons = shownButtons;
        lastQuestion = std::string(message.utf8_str());
        lastLabels.assign(labels, labels + 4);
        if (onQuestion)
            onQuestion();
        return RecordingAsker::AskQuestion(title, message, iconName, shownButtons,
                                           customButtons, labels);
    }
    std::function<void()> onQuestion;
    int asked = 0;
    std::vector<wxString> questions;
    int lastButtons = 0;
    std::string lastQuestion;
    std::vector<wxString> lastLabels = std::vector<wxString>(4);
};

class Unwritten : public bvtest::IdleSyncCatalogFixture<bvtest::CoreControllerTest> {
protected:
    void SetUp() override
    {
        IdleSyncCatalogFixture::SetUp();
        saved = gGuiWindows;
        gGuiWindows = &asker;
    }
    void TearDown() override
    {
        gGuiWindows = saved;
        IdleSyncCatalogFixture::TearDown();
    }
    std::string Status() const { return std::string(gui->frame->StatusText().utf8_str()); }
    // A change that waits, then a failed idle sync (its box answered).
    void FailAChange(int i, const char* value)
    {
        SetSubject(i, value);
        FullDisk full;
        host.Advance(1000);
        ASSERT_EQ(main->idleSync()->State(), ISfailed);
    }

    // A copy of the catalog as trip, in a new folder, opened and shown.
    void OpenInAFolderOfItsOwn(const std::string& folder, const std::string& trip)
    {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        main->CloseCatalog();
        std::filesystem::copy_file(path, trip);
        ASSERT_TRUE(main->OpenCatalog(trip.c_str()));
        Show(0, NRECORDS);
    }

    ActingAsker asker;
    GuiWindows* saved = nullptr;
};

TEST_F(Unwritten, FirstFailedWriteIsSaidInABoxOnceWithTheReason)
{
    SetSubject(2, "dunes");
    {
        FullDisk full;
        host.Advance(1000);
        ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
        const MessageQuestion& box = asker.boxes[0];
        const std::string text(box.message.utf8_str());
        EXPECT_EQ(box.title, "Catalog Not Written");
        EXPECT_EQ(box.icon, BOX_ERROR);
        EXPECT_EQ(box.over, ASK_OVER_MAIN_FRAME);
        EXPECT_EQ(box.buttons, QB_OK);
        EXPECT_NE(text.find("catalog '" + path + "'"), std::string::npos) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        host.Advance(5000);
        SetSubject(3, "reeds");
        host.Advance(1000);
        EXPECT_EQ(asker.boxes.size(), 1u) << "once, not at every retry";
        EXPECT_EQ(msgs.Count(DMCsystem, kFailed), 1);
    }
    host.Advance(1000);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    EXPECT_EQ(OnDisk(2), "dunes");
    EXPECT_EQ(OnDisk(3), "reeds");
    // After a good write a new failure is news again.
    FailAChange(1, "cove");
    EXPECT_EQ(asker.boxes.size(), 2u);
}

// A sync that says a data error on its way to a system one: the box gives
// the system's reason, the most severe said, not the first.
TEST_F(Unwritten, TheBoxGivesTheSystemReasonOverAnEarlierDataError)
{
    SetSubject(2, "dunes");
    FullDisk full;
    dbj_calls.write = [](int, const void*, size_t) -> ssize_t {
        dmessage(DMCdata, "Could not sync database block", __FILE__, __LINE__);
        errno = ENOSPC;
        return -1;
    };
    host.Advance(1000);
    ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
    const std::string text(asker.boxes[0].message.utf8_str());
    EXPECT_NE(text.find("Cannot write database journal '" + path + ".journal': " +
                        std::strerror(ENOSPC)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Could not sync database block"), std::string::npos) << text;
    asker.answers = {QB_ANSWER_NO};
    EXPECT_TRUE(main->MayCloseCatalog(true));
    const std::string asked(asker.questions.back().utf8_str());
    EXPECT_NE(asked.find(std::strerror(ENOSPC)), std::string::npos) << asked;
}

// The catalog's folder deleted while it is open, before any write or
// after a good one (which leaves the journal open: the writes that follow
// would go to the removed files and vanish with them at the close).
TEST_F(Unwritten, ACatalogWhoseFolderIsDeletedIsNotWritten)
{
    int round = 0;
    for (bool writtenFirst : {false, true}) {
        SCOPED_TRACE(writtenFirst ? "after a good write" : "before any write");
        const std::string folder = dir.File("gone" + std::to_string(round++));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string moved = folder + "/Gone.qvc";
        main->CloseCatalog();
        ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
        ASSERT_TRUE(main->OpenCatalog(moved.c_str()));
        Show(0, NRECORDS);
        if (writtenFirst) {
            SetSubject(1, "written");
            host.Advance(1000);
            ASSERT_EQ(main->idleSync()->State(), ISclean);
        }
        // The next round's catalog, left where the first one was.
        std::filesystem::copy_file(moved, path);
        std::filesystem::remove_all(folder);
        asker.boxes.clear();
        asker.asked = 0;
        SetSubject(0, writtenFirst ? "nowhere" : "void");
        host.Advance(1000);
        EXPECT_EQ(main->idleSync()->State(), ISfailed);
        ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
        const std::string text(asker.boxes[0].message.utf8_str());
        EXPECT_NE(text.find("Cannot write catalog '" + moved + "'"), std::string::npos) << text;
        EXPECT_NE(text.find("Database file '" + moved + "' was removed: No such file or directory"),
                  std::string::npos)
            << text;
        asker.answers = {QB_ANSWER_NO};
        EXPECT_TRUE(main->MayCloseCatalog(true)) << "left without them";
        EXPECT_EQ(asker.asked, 1);
        EXPECT_TRUE(msgs.Has(DMCwarning, "Left unwritten changes of catalog '" + moved +
                                             "', its removed file with them"))
            << msgs.Dump();
        main->CloseCatalog();
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    }
}

// The home folder, for the rescue of a removed catalog, is one of the test's.
class HomeAt {
public:
    explicit HomeAt(const std::string& home)
    {
        const char* old = getenv("HOME");
        had = old != nullptr;
        saved = old ? old : "";
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeAt()
    {
        if (had)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }
    HomeAt(const HomeAt&) = delete;
    HomeAt& operator=(const HomeAt&) = delete;

private:
    bool had = false;
    std::string saved;
};

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

long RecordsIn(const std::string& file)
{
    bvtest::MessageCapture quiet;
    PContext reader;
    if (!reader.OpenDB(file.c_str(), true))
        return -1;
    const long n = reader.GetDB()->TotalRecords();
    reader.CloseDB();
    return n;
}

struct ComeBackCase {
    const char* name;
    const char* putBack;  // what is put at the catalog's path: "" none, "good" its last
                          // good write, else these bytes
    bool tryAgain;        // Try Again at the close's question, else the next idle retry
};

// The catalog's folder deleted under the open catalog, a change that
// cannot be written, the folder given back: the next sync writes the
// whole catalog at its path from the removed file the program still
// holds, and whatever was put at the path is kept aside untouched.
TEST_F(Unwritten, ACatalogWhoseFolderComesBackIsWrittenWholeAtItsPath)
{
    const ComeBackCase cases[] = {
        {"an empty folder, the next idle retry", "", false},
        {"an empty folder, Try Again", "", true},
        {"the last good copy put back, the next idle retry", "good", false},
        {"the last good copy put back, Try Again", "good", true},
        {"another file put back, Try Again", "not a catalog\n", true},
    };
    int round = 0;
    for (const ComeBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File("trip" + std::to_string(round++));
        const std::string trip = folder + "/Trip.qvc";
        const std::string found = folder + "/Trip-found.qvc";
        OpenInAFolderOfItsOwn(folder, trip);
        SetSubject(1, "written");
        host.Advance(1000);
        ASSERT_EQ(main->idleSync()->State(), ISclean);
        const std::string lastGood = bvtest::ReadFile(trip);
        const std::string putBack = std::string(c.putBack) == "good" ? lastGood : c.putBack;

        std::filesystem::remove_all(folder);
        asker.boxes.clear();
        asker.asked = 0;
        SetSubject(0, "while gone");
        host.Advance(1000);
        ASSERT_EQ(main->idleSync()->State(), ISfailed);
        ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
        const auto giveBack = [&] {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            if (!putBack.empty()) {
                ASSERT_TRUE(bvtest::WriteFile(trip, putBack));
            }
        };
        if (c.tryAgain) {
            asker.answers = {QB_ANSWER_YES};
            asker.onQuestion = giveBack;
            EXPECT_TRUE(main->MayCloseCatalog(true));
            asker.onQuestion = nullptr;
            EXPECT_EQ(asker.asked, 1);
            EXPECT_NE(asker.lastQuestion.find("Give the catalog its folder '" + folder +
                                              "' back (an empty folder will do), then try again"),
                      std::string::npos)
                << asker.lastQuestion;
            EXPECT_EQ(asker.lastQuestion.find("Free space"), std::string::npos)
                << asker.lastQuestion;
        } else {
            giveBack();
            host.Advance(1000);
            EXPECT_EQ(asker.asked, 0);
        }
        EXPECT_EQ(main->idleSync()->State(), ISclean) << msgs.Dump();
        ASSERT_EQ(asker.boxes.size(), 2u) << msgs.Dump();
        const MessageQuestion& box = asker.boxes[1];
        const std::string text(box.message.utf8_str());
        EXPECT_EQ(box.title, "Catalog Written Again");
        EXPECT_EQ(box.icon, BOX_INFORMATION);
        EXPECT_NE(text.find("Catalog '" + trip + "' was written again whole"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("kept as '" + found + "'") != std::string::npos, !putBack.empty())
            << text;
        const std::string lock = bvtest::ReadFile(folder + "/Trip.lock");
        EXPECT_NE(lock.find("held by process " + std::to_string(getpid())), std::string::npos)
            << "the lock went with the folder and is taken again: " << lock;

        main->CloseCatalog();
        EXPECT_EQ(RecordsIn(trip), (long)NRECORDS);
        EXPECT_EQ(OnDiskAt(trip, 0), "while gone");
        EXPECT_EQ(OnDiskAt(trip, 1), "written");
        EXPECT_EQ(OnDiskAt(trip, 2), "beach");
        if (putBack.empty()) {
            EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"Trip.qvc"});
        } else {
            EXPECT_EQ(FolderNames(folder),
                      (std::vector<std::string>{"Trip-found.qvc", "Trip.qvc"}));
            EXPECT_EQ(bvtest::ReadFile(found), putBack) << "never written into";
        }
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        Show(0, NRECORDS);
    }
}

// The folder comes back on a disk that cannot hold the catalog: nothing
// is left half-made beside it, and once there is room the catalog is
// written whole.
TEST_F(Unwritten, ACatalogWhoseFolderComesBackToAFullDiskWaitsForRoom)
{
    const std::string folder = dir.File("full");
    const std::string trip = folder + "/Trip.qvc";
    OpenInAFolderOfItsOwn(folder, trip);
    std::filesystem::remove_all(folder);
    SetSubject(3, "kept");
    host.Advance(1000);
    ASSERT_EQ(main->idleSync()->State(), ISfailed);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    {
        FullDisk full;
        host.Advance(1000);
        EXPECT_EQ(main->idleSync()->State(), ISfailed);
        EXPECT_EQ(main->idleSync()->FailReason(),
                  "Cannot write database file '" + trip + "' again: No space left on device");
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"Trip.lock"});
        asker.answers = {QB_ANSWER_CANCEL};
        EXPECT_FALSE(main->MayCloseCatalog(true));
        EXPECT_NE(asker.lastQuestion.find("Free space, then try again"), std::string::npos)
            << "the folder is back: " << asker.lastQuestion;
    }
    host.Advance(1000);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    main->CloseCatalog();
    EXPECT_EQ(RecordsIn(trip), (long)NRECORDS);
    EXPECT_EQ(OnDiskAt(trip, 3), "kept");
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
}

// Titles set on pictures in no catalog go to the shadow catalog; when it
// cannot be written the box and the questions name it, never the open
// catalog; closing the catalog does not drop them, and Exit asks.
TEST_F(Unwritten, AFailingShadowCatalogIsNamedAndItsChangesStillAsked)
{
    const std::string shadow = dir.File("Shadow.qvc");
    ASSERT_TRUE(ctx()->ShadowDB(shadow.c_str()));
    Show(100, 2);  // in no catalog
    const std::string catalogBytes = bvtest::ReadFile(path);
    std::unique_ptr<bvtest::FullDiskFor> full(new bvtest::FullDiskFor("Shadow"));
    main->NewChange("Title");
    main->ChangeRecord(0).SetField(PDBFtitle, "Harbour at dusk");
    main->CompleteChange();
    host.Advance(1000);
    ASSERT_EQ(main->idleSync()->State(), ISfailed);
    ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
    const std::string box(asker.boxes[0].message.utf8_str());
    EXPECT_NE(box.find("Cannot write the shadow catalog '" + shadow +
                       "' (changes to pictures in no catalog): "),
              std::string::npos)
        << box;
    EXPECT_EQ(box.find("catalog '" + path + "'"), std::string::npos) << box;

    // Closing the catalog leaves the shadow catalog open: nothing of it
    // is at stake, nothing asked, and its changes still wait.
    EXPECT_TRUE(main->MayCloseCatalog(true));
    EXPECT_EQ(asker.asked, 0) << asker.lastQuestion;
    main->CloseCatalog();
    EXPECT_EQ(bvtest::ReadFile(path), catalogBytes);
    EXPECT_EQ(main->idleSync()->State(), ISfailed);

    // Exit asks, naming the shadow catalog; kept open on Cancel.
    asker.answers = {QB_ANSWER_CANCEL};
    EXPECT_FALSE(main->MayExit(true));
    EXPECT_EQ(asker.asked, 1);
    EXPECT_NE(asker.lastQuestion.find("Changes to the shadow catalog '" + shadow + "'"),
              std::string::npos)
        << asker.lastQuestion;
    EXPECT_NE(asker.lastQuestion.find("Free space, then try again"), std::string::npos)
        << asker.lastQuestion;
    full.reset();
    host.Advance(1000);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    EXPECT_NE(bvtest::ReadFile(shadow).find("Harbour at dusk"), std::string::npos);
    EXPECT_TRUE(main->MayExit(true));
    EXPECT_EQ(asker.asked, 1);
    ctx()->ShadowDB(nullptr);
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
}

// Both catalogs failing: the box names both; Leave Without Them at the
// catalog's close leaves the catalog's changes only, and Exit still asks
// about the shadow catalog's, whose Leave is the last word.
TEST_F(Unwritten, LeavingTheCatalogKeepsAskingAboutTheShadowCatalog)
{
    const std::string shadow = dir.File("Shadow.qvc");
    ASSERT_TRUE(ctx()->ShadowDB(shadow.c_str()));
    Show(0, NRECORDS + 1);  // the last picture is in no catalog
    FullDisk full;
    main->NewChange("Title");
    main->ChangeRecord(0).SetField(PDBFtitle, "Catalogued");
    main->ChangeRecord(NRECORDS).SetField(PDBFtitle, "Loose");
    main->CompleteChange();
    host.Advance(1000);
    ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
    const std::string box(asker.boxes[0].message.utf8_str());
    EXPECT_NE(box.find("Cannot write catalog '" + path + "' and the shadow catalog '" + shadow +
                       "' (changes to pictures in no catalog): "),
              std::string::npos)
        << box;

    asker.answers = {QB_ANSWER_NO};
    EXPECT_TRUE(main->MayCloseCatalog(true));
    EXPECT_NE(asker.lastQuestion.find("Changes to catalog '" + path + "' could not"),
              std::string::npos)
        << asker.lastQuestion;
    EXPECT_EQ(asker.lastQuestion.find("shadow"), std::string::npos) << asker.lastQuestion;
    EXPECT_TRUE(msgs.Has(DMCwarning, "Left unwritten changes of catalog '" + path + "'"))
        << msgs.Dump();
    main->CloseCatalog();
    EXPECT_EQ(main->idleSync()->State(), ISfailed) << "the shadow catalog's still wait";
    host.Advance(1000);
    EXPECT_EQ(asker.boxes.size(), 1u) << "its retries stay quiet";

    asker.answers = {QB_ANSWER_NO};
    EXPECT_TRUE(main->MayExit(false));
    EXPECT_EQ(asker.asked, 2);
    EXPECT_NE(asker.lastQuestion.find("Changes to the shadow catalog '" + shadow + "'"),
              std::string::npos)
        << asker.lastQuestion;
    EXPECT_TRUE(msgs.Has(DMCwarning, "Left unwritten changes of the shadow catalog '" + shadow +
                                         "' (changes to pictures in no catalog)"))
        << msgs.Dump();
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    ctx()->ShadowDB(nullptr);
}

// The message router put the sync's warning in the status field; a later
// error of something else stays there.
TEST_F(Unwritten, TheWarningGoesWhenARetrySucceeds)
{
    const struct {
        const char* name;
        const char* status;
        const char* after;
    } cases[] = {
        {"the sync's warning", kFailed, ""},
        {"a later error", "Cannot find image 'a.jpg'", "Cannot find image 'a.jpg'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailAChange(0, c.name);
        gui->frame->ShowStatus(c.status);
        host.Advance(1000);
        EXPECT_EQ(main->idleSync()->State(), ISclean);
        EXPECT_EQ(Status(), c.after);
    }
}

struct CloseCase {
    const char* name;
    bool mayStay;
    std::vector<int> answers;  // to the question, in order
    bool freeAtQuestion;       // space freed before the answer
    bool closes;
    int asked;
    bool written;              // the change on disk after the answer
};

TEST_F(Unwritten, ClosingAsksBeforeChangesAreDropped)
{
    const CloseCase cases[] = {
        {"tried again after space was freed", true, {QB_ANSWER_YES}, true, true, 1, true},
        {"tried again while still full, then left", true, {QB_ANSWER_YES, QB_ANSWER_NO}, false,
         true, 2, false},
        {"kept open", true, {QB_ANSWER_CANCEL}, false, false, 1, false},
        {"a close that cannot be refused: no Cancel, its box closed leaves", false,
         {QB_ANSWER_CANCEL}, false, true, 1, false},
    };
    int round = 0;
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = "before" + std::to_string(round);
        const std::string after = "after" + std::to_string(round++);
        if (!ctx()->Ready()) {
            ASSERT_TRUE(main->OpenCatalog(path.c_str()));
            Show(0, NRECORDS);
        }
        SetSubject(2, before.c_str());
        host.Advance(1000);
        asker.asked = 0;
        FailAChange(2, after.c_str());
        {
            FullDisk full;
            asker.answers.assign(c.answers.begin(), c.answers.end());
            asker.onQuestion = [&] {
                if (c.freeAtQuestion)
                    dbj_calls = full.saved;
            };
            EXPECT_EQ(main->MayCloseCatalog(c.mayStay), c.closes);
            asker.onQuestion = nullptr;
            if (c.closes)
                main->CloseCatalog();  // the disk as full as at the answer
        }
        EXPECT_EQ(asker.asked, c.asked);
        EXPECT_EQ(asker.lastButtons, QB_YES | QB_NO | (c.mayStay ? QB_CANCEL : 0));
        EXPECT_EQ(asker.lastLabels[1], "Try Again");
        EXPECT_EQ(asker.lastLabels[2], "Leave Without Them");
        EXPECT_EQ(OnDisk(2), c.written ? after : before);
        if (!c.closes) {
            EXPECT_TRUE(ctx()->Ready()) << "still open, the change still waiting";
            EXPECT_EQ(main->idleSync()->State(), ISfailed);
            host.Advance(1000);
            EXPECT_EQ(OnDisk(2), after) << "written by the next good retry";
        }
    }
}

TEST_F(Unwritten, NothingUnwrittenClosesWithoutAQuestion)
{
    SetSubject(1, "cove");
    EXPECT_TRUE(main->MayCloseCatalog(true)) << "written now";
    EXPECT_EQ(OnDisk(1), "cove");
    EXPECT_TRUE(main->MayCloseCatalog(true));
    EXPECT_EQ(asker.asked, 0);
}

TEST_F(Unwritten, SwitchingToTheOpenCatalogKeepsItsChanges)
{
    FailAChange(1, "cove");
    EXPECT_TRUE(main->MaySwitchTo(path.c_str())) << "the open catalog stays open";
    EXPECT_EQ(asker.asked, 0);
    asker.answers = {QB_ANSWER_CANCEL};
    FullDisk full;
    EXPECT_FALSE(main->MaySwitchTo(dir.File("other.qvc").c_str()));
    EXPECT_EQ(asker.asked, 1);
}

// The disk fills after bytesLeft more bytes: a write that does not fit is
// cut short there, and the next one fails.
long bytesLeft = 0;

ssize_t FillingWrite(int fd, const void* data, size_t size)
{
    if (bytesLeft <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = std::min(size, (size_t)bytesLeft);
    const ssize_t done = ::write(fd, data, n);
    if (done > 0)
        bytesLeft -= done;
    return done;
}

// A process whose catalog writes fail is killed: the catalog opens again
// with what the last good write left, neither damaged nor lost, whatever
// part of a journal the full disk let through.
TEST_F(Unwritten, AKillWhileWritesFailLosesNothingThatWasOnDisk)
{
    const long room[] = {0, 10, DBJ_PREAMBLE + DBJ_ENTRYHEAD + 100, 60000};
    for (long bytes : room) {
        SCOPED_TRACE("journal bytes the disk took: " + std::to_string(bytes));
        const std::string kept = "kept" + std::to_string(bytes);
        bvtest::KilledChild child = bvtest::RunKilledAfter(
            [&](int report) {
                SetSubject(0, kept.c_str());
                host.Advance(1000);
                bvtest::ReportStep(report, main->idleSync()->State() == ISclean ? 1 : -1);
                SetSubject(0, "lost");
                SetSubject(1, "lost");
                bytesLeft = bytes;
                dbj_calls.write = FillingWrite;
                host.Advance(1000);
                bvtest::ReportStep(report, main->idleSync()->State() == ISfailed ? 2 : -2);
            },
            2, 0);
        ASSERT_EQ(child.done, (std::vector<int>{1, 2}));
        ASSERT_TRUE(child.killed);
        main->CloseCatalog();
        PContext next;
        ASSERT_TRUE(next.OpenDB(path.c_str(), false)) << msgs.Dump();
        EXPECT_FALSE(next.ReadOnly());
        EXPECT_EQ(next.GetDB()->TotalRecords(), (long)NRECORDS);
        next.CloseDB();
        EXPECT_EQ(OnDisk(0), kept);
        EXPECT_EQ(OnDisk(1), "beach");
        // The next round starts from what is on disk.
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        Show(0, NRECORDS);
    }
}

// A full first block grows by a second one, and the disk fills (a file
// size limit here) after the journal was written, half way through the
// new block: the box gives the system's reason, the file is left as the
// last good write made it, Leave Without Them leaves it so, and the
// next open holds that write, writable.
TEST_F(Unwritten, AGrowthThatFailsAfterItsJournalLeavesTheLastGoodWrite)
{
    const int fits = bvtest::RecordsInOneBlock(dir.File("scratch.qvc"));
    ASSERT_GT(fits, NRECORDS + 20);
    Show(NRECORDS, fits - NRECORDS - 10);
    ctx()->SelectAll();
    ASSERT_GT(ctx()->AddRecords(), 0);
    host.Advance(1000);
    ASSERT_EQ(main->idleSync()->State(), ISclean);
    const long head = ctx()->GetDBHeader()->GetSize();
    const std::string good = bvtest::ReadFile(path);
    ASSERT_EQ((long)good.size(), head + DB_BLOCKSIZE) << "one block";
    Show(fits - 10, 20);
    ctx()->SelectAll();
    ASSERT_EQ(ctx()->AddRecords(), 20);
    const std::string reason = std::strerror(EFBIG);
    {
        // The journal of both blocks fits; the grown file does not.
        bvtest::FileSizeLimit limit((rlim_t)(head + DB_BLOCKSIZE * 2 - 1000));
        ASSERT_TRUE(limit.Set());
        host.Advance(1000);
        ASSERT_EQ(main->idleSync()->State(), ISfailed);
        ASSERT_EQ(asker.boxes.size(), 1u) << msgs.Dump();
        const std::string text(asker.boxes[0].message.utf8_str());
        EXPECT_NE(text.find("Cannot write catalog '" + path + "': "), std::string::npos) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_EQ(text.find("journal"), std::string::npos) << text;
        EXPECT_TRUE(bvtest::ReadFile(path) == good) << "the file as the last good write left it";
        asker.answers = {QB_ANSWER_NO};
        EXPECT_TRUE(main->MayCloseCatalog(true));
        EXPECT_EQ(asker.asked, 1);
        const std::string asked(asker.questions.back().utf8_str());
        EXPECT_NE(asked.find(reason), std::string::npos) << asked;
        EXPECT_EQ(asked.find("journal"), std::string::npos) << asked;
        main->CloseCatalog();
        EXPECT_TRUE(bvtest::ReadFile(path) == good) << "left without them";
        EXPECT_EQ(access((path + ".journal").c_str(), F_OK), -1);
        PContext next;
        ASSERT_TRUE(next.OpenDB(path.c_str(), false)) << msgs.Dump();
        EXPECT_FALSE(next.ReadOnly());
        EXPECT_EQ(next.GetDB()->TotalRecords(), (long)(fits - 10));
    }
    EXPECT_TRUE(bvtest::ReadFile(path) == good) << "opening wrote nothing";
}

// The disk reports an error after the sync wrote over the catalog's own
// bytes: the changes may be in the file in part, and their journal
// finishes them at the next open. The question says so, never offers to
// leave them, and its advice fits the reason; the next open finishes them.
TEST_F(Unwritten, ChangesWrittenInPartAreFinishedAtTheNextStartAndTheQuestionSaysSo)
{
    const struct {
        int err;
        const char* remedy;
    } cases[] = {
        {EIO, "Check the disk (its connection, and the system's log for its errors), then try "
              "again"},
        {EROFS, "Make the disk writable (it is mounted read-only), then try again"},
        {ENOSPC, "Free space, then try again"},
        {EDQUOT, "Free space, then try again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.err));
        const std::string title = std::string("dunes ") + std::strerror(c.err);
        asker.asked = 0;
        SetSubject(1, title.c_str());  // a good write first, its journal open since
        host.Advance(1000);
        ASSERT_EQ(main->idleSync()->State(), ISclean);
        {
            bvtest::FailingFileSync failing(c.err);
            SetSubject(2, title.c_str());
            host.Advance(1000);
            ASSERT_EQ(main->idleSync()->State(), ISfailed);
            EXPECT_TRUE(ctx()->CatalogUnapplied());
            asker.answers = {QB_ANSWER_NO};
            EXPECT_TRUE(main->MayCloseCatalog(true));
            EXPECT_EQ(asker.asked, 1);
            EXPECT_EQ(asker.lastLabels[2], "Finish at Next Start");
            const std::string& q = asker.lastQuestion;
            EXPECT_NE(q.find(std::strerror(c.err)), std::string::npos) << q;
            EXPECT_NE(q.find("Part of them may already be in the file, so they are kept in its "
                             "journal and finished when the catalog is next opened."),
                      std::string::npos)
                << q;
            EXPECT_NE(q.find(c.remedy), std::string::npos) << q;
            EXPECT_EQ(q.find("leave without them"), std::string::npos) << q;
            if (c.err != ENOSPC && c.err != EDQUOT) {
                EXPECT_EQ(q.find("Free space"), std::string::npos) << q;
            }
            EXPECT_TRUE(msgs.Has(DMCwarning, "Left unwritten changes of catalog '" + path +
                                                 "', to be finished from its journal at the "
                                                 "next open"))
                << msgs.Dump();
            main->CloseCatalog();
        }
        EXPECT_EQ(access((path + ".journal").c_str(), F_OK), 0) << "kept to be finished";
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        EXPECT_EQ(access((path + ".journal").c_str(), F_OK), -1);
        Show(0, NRECORDS);
        EXPECT_EQ(OnDisk(2), title) << "finished, as the question said";
    }
}

// A full disk before the sync wrote over anything: Leave Without Them
// leaves the file as its last good write, and the next open has that.
TEST_F(Unwritten, LeavingChangesNotWrittenAtAllLeavesTheLastGoodWrite)
{
    SetSubject(2, "kept");
    host.Advance(1000);
    FailAChange(2, "left");
    const std::string good = bvtest::ReadFile(path);
    {
        FullDisk full;
        asker.answers = {QB_ANSWER_NO};
        EXPECT_TRUE(main->MayCloseCatalog(true));
        EXPECT_EQ(asker.lastLabels[2], "Leave Without Them");
        EXPECT_NE(asker.lastQuestion.find("Free space, then try again, or leave without them?"),
                  std::string::npos)
            << asker.lastQuestion;
        main->CloseCatalog();
    }
    EXPECT_TRUE(bvtest::ReadFile(path) == good);
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
    Show(0, NRECORDS);
    EXPECT_EQ(OnDisk(2), "kept");
}

// The catalog's folder renamed while it is open: the advice is to put it
// back, not to free space.
TEST_F(Unwritten, ARenamedFolderIsAskedBackNotSpace)
{
    const std::string folder = dir.File("named");
    const std::string trip = folder + "/Trip.qvc";
    OpenInAFolderOfItsOwn(folder, trip);
    ASSERT_EQ(rename(folder.c_str(), dir.File("renamed").c_str()), 0);
    SetSubject(1, "moved");
    host.Advance(1000);
    ASSERT_EQ(main->idleSync()->State(), ISfailed);
    asker.answers = {QB_ANSWER_CANCEL};
    EXPECT_FALSE(main->MayCloseCatalog(true));
    EXPECT_NE(asker.lastQuestion.find("Put the folder of the catalog back at '" + folder +
                                      "' (it was moved or renamed), then try again"),
              std::string::npos)
        << asker.lastQuestion;
    EXPECT_EQ(asker.lastQuestion.find("Free space"), std::string::npos) << asker.lastQuestion;
    ASSERT_EQ(rename(dir.File("renamed").c_str(), folder.c_str()), 0);
    host.Advance(1000);
    EXPECT_EQ(main->idleSync()->State(), ISclean);
    main->CloseCatalog();
    EXPECT_EQ(OnDiskAt(trip, 1), "moved");
    ASSERT_TRUE(main->OpenCatalog(path.c_str()));
}

struct RemovedCase {
    const char* name;
    bool mayStay;
    int answer;
    bool kept;
};

// The catalog's folder deleted while it is open: the program holds the
// only copy. The question says the whole catalog is lost if the person
// leaves, and offers to keep it in the home folder under a name it gives;
// kept, the whole catalog and its changes are there, open until the close.
// A close that cannot be refused keeps it unless told to leave it.
TEST_F(Unwritten, ARemovedCatalogIsKeptWholeInTheHomeFolderUnlessLeftOnPurpose)
{
    const std::string home = dir.File("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    HomeAt at(home);
    const RemovedCase cases[] = {
        {"Keep It in the Home Folder", true, QB_ANSWER_OK, true},
        {"its box closed as the session ends", false, QB_ANSWER_CANCEL, true},
        {"Leave Without It", true, QB_ANSWER_NO, false},
    };
    int round = 0;
    for (const RemovedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File("gone" + std::to_string(round));
        const std::string trip = folder + "/Trip.qvc";
        const std::string rescue =
            home + "/Trip-rescued" + (round ? "-" + std::to_string(round + 1) : "") + ".qvc";
        round++;
        OpenInAFolderOfItsOwn(folder, trip);
        std::filesystem::remove_all(folder);
        SetSubject(0, "only here");
        host.Advance(1000);
        ASSERT_EQ(main->idleSync()->State(), ISfailed);
        asker.asked = 0;
        asker.answers = {c.answer};
        EXPECT_TRUE(main->MayCloseCatalog(c.mayStay));
        EXPECT_EQ(asker.asked, 1);
        const std::string& q = asker.lastQuestion;
        EXPECT_NE(q.find("The file of catalog '" + trip + "' was removed.\nThe program holds the "
                         "only copy of the whole catalog (" + std::to_string(NRECORDS) +
                         " records) and its changes.\nLeaving without it loses the whole "
                         "catalog, not only the changes."),
                  std::string::npos)
            << q;
                EXPECT_NE(q.find("Keep the catalog as '" + rescue + "'?\nOr: Give the catalog its folder '" +
                         folder + "' back (an empty folder will do), then try again."),
                  std::string::npos)
            << q;
        EXPECT_EQ(asker.lastLabels[0], "Keep It in the Home Folder");
        EXPECT_EQ(asker.lastLabels[2], "Leave Without It");
        EXPECT_EQ(asker.lastButtons, QB_OK | QB_YES | QB_NO | (c.mayStay ? QB_CANCEL : 0));
        if (c.kept) {
            EXPECT_TRUE(msgs.Has(DMCinfo, "Kept catalog '" + trip + "', whose file was removed, "
                                          "as '" + rescue + "'"))
                << msgs.Dump();
        } else {
            EXPECT_TRUE(msgs.Has(DMCwarning, "Left unwritten changes of catalog '" + trip +
                                                 "', its removed file with them"));
        }
        main->CloseCatalog();
        EXPECT_EQ(access(rescue.c_str(), F_OK) == 0, c.kept);
        if (c.kept) {
            EXPECT_EQ(RecordsIn(rescue), (long)NRECORDS);
            EXPECT_EQ(OnDiskAt(rescue, 0), "only here");
            EXPECT_EQ(OnDiskAt(rescue, 2), "beach");
        }
        ASSERT_TRUE(main->OpenCatalog(path.c_str()));
        Show(0, NRECORDS);
    }
}

} // namespace
