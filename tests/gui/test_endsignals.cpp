// The program ended from outside: a logout's SIGTERM or a closed
// terminal's SIGHUP, with the idle sync still waiting, with a dialog open,
// or with the catalog unwritable and its box shown. Each session is a
// child process started as the program starts (its windows' doubles, the
// real dialogs, the end's watch); the signal comes from outside, and the
// next start finds every change the screen showed as done: in the catalog,
// or kept in a rescue file that start offers back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "brevantoria_app.h"
#include "guiops.h"
#include "main.h"
#include "pmainw.h"
#include "preference.h"
#include "support/controllerfixture.h"
#include "support/expectdialogs.h"
#include "support/idlesyncfixture.h"
#include "support/killed.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"
#include "../app/session_fixture.h"

namespace {

using bvtest::Checks;
using bvtest::Program;

enum { PHOTOS = 5, STEP_CHANGED = 1, NO_DISPLAY = 99, NOT_ENDED = 98 };

struct Home {
    bvtest::TempDir dir;
    std::string Catalog() const { return dir.path() + "/Trip.qvc"; }
    std::string Preferences() const { return dir.path() + "/.brevantoria/Preferences"; }
};

// Names in the preferences folder that begin with prefix.
std::vector<std::string> FilesLike(const Home& h, const std::string& prefix)
{
    std::vector<std::string> names;
    DIR* dir = opendir(h.Preferences().c_str());
    if (!dir)
        return names;
    while (const dirent* e = readdir(dir))
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
            names.push_back(e->d_name);
    closedir(dir);
    return names;
}

void StartSession(const Home& h)
{
    setenv("HOME", h.dir.path().c_str(), 1);
    if (!bvtest::StartWx())
        _exit(NO_DISPLAY);
    new Program;  // lives until the end
    WatchTheEnd();
    StartBrevantoria();
}

// The catalog with the photos in it, written.
bool OpenWithPhotos(const Home& h)
{
    if (!gMain->OpenCatalog(h.Catalog().c_str()))
        return false;
    PContext* ctx = gMain->catalog();
    bvtest::ShowSamplePhotos(ctx, PHOTOS);
    return ctx->AddRecords() == PHOTOS && gMain->SyncBeforeOutside();
}

// The change a person sees done: "Changed 5 records".
bool SetSubjects(const char* value)
{
    gMain->NewChange("Set");
    for (int i = 0; i < PHOTOS; i++)
        gMain->ChangeRecord(i).SetField(PDBFsubject, value);
    return gMain->CompleteChange() == PHOTOS;
}

enum Moment { IDLE_SYNC_WAITING, DIALOG_OPEN, UNWRITABLE_BOX_SHOWN };

// The session ended from outside: the change made, then what the person
// was doing when the signal came. It never returns by itself.
[[noreturn]] void EndedSession(const Home& h, Moment moment, int report)
{
    StartSession(h);
    if (!OpenWithPhotos(h))
        _exit(2);
    // The disk is full from now on, until the end.
    if (moment == UNWRITABLE_BOX_SHOWN)
        new bvtest::FullDisk;
    if (!SetSubjects("Quay"))
        _exit(3);
    bvtest::ReportStep(report, STEP_CHANGED);
    wxString answer;
    switch (moment) {
    case IDLE_SYNC_WAITING:
        wxTheApp->MainLoop();
        break;
    case DIALOG_OPEN:
        asker().AskLine("Find", "Text", "", &answer);
        break;
    case UNWRITABLE_BOX_SHOWN:
        // The failed sync's box ("The changes stay in memory"), open.
        gMain->SyncBeforeOutside();
        wxTheApp->MainLoop();
        break;
    }
    _exit(NOT_ENDED);
}

// Sends signal once the session reports its change, after delayMicros;
// the session's exit status, or -1 when it did not exit by itself within
// 20 s.
int SignalSession(const Home& h, Moment moment, int signal, long delayMicros)
{
    int fds[2];
    const pid_t pid = bvtest::StartChild([&](int fd) { EndedSession(h, moment, fd); }, fds);
    if (pid < 0)
        return -1;
    int step = 0;
    pollfd wait = {fds[0], POLLIN, 0};
    if (poll(&wait, 1, 60000) == 1 && read(fds[0], &step, sizeof step) == (ssize_t)sizeof step)
        usleep((useconds_t)delayMicros);
    close(fds[0]);
    kill(pid, signal);
    int status = 0;
    for (int waited = 0; waited < 2000; waited++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

struct Ending {
    const char* name;
    Moment moment;
    int signal;
    long delayMicros;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class EndedFromOutside : public testing::TestWithParam<Ending> {};

TEST_P(EndedFromOutside, NextStartFindsTheChangeInTheCatalog)
{
    const Ending& e = GetParam();
    Home h;
    ASSERT_EQ(SignalSession(h, e.moment, e.signal, e.delayMicros), 0)
        << "the session ends as Exit does, at once";
    EXPECT_EQ(bvtest::CatalogSubjects(h.Catalog()), std::vector<std::string>(PHOTOS, "Quay"));
    EXPECT_TRUE(FilesLike(h, "Brevantoria-rescued").empty()) << "nothing to rescue";
    EXPECT_NE(bvtest::ReadFile(h.Preferences() + "/Brevantoria").find(h.Catalog()),
              std::string::npos)
        << "the preferences saved";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedFromOutside,
    testing::Values(Ending{"TermSoonAfterTheChange", IDLE_SYNC_WAITING, SIGTERM, 100000},
                    Ending{"HangupSoonAfterTheChange", IDLE_SYNC_WAITING, SIGHUP, 100000},
                    Ending{"TermWithADialogOpen", DIALOG_OPEN, SIGTERM, 1500000},
                    Ending{"HangupWithADialogOpen", DIALOG_OPEN, SIGHUP, 1500000}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The next start of a session ended with its changes unwritten: the box
// that offers them back, answered No; the exit code counts failed checks.
[[noreturn]] void RestartSession(const Home& h, std::string* box)
{
    setenv("HOME", h.dir.path().c_str(), 1);
    if (!bvtest::StartWx())
        _exit(NO_DISPLAY);
    Checks c;
    Program p;
    int boxes = 0;
    wxTEST_DIALOG(StartBrevantoria(), bvtest::ExpectSetDialog<wxMessageDialog>(
                                          [&](wxMessageDialog* d) {
                                              boxes++;
                                              c.Expect(d->GetTitle() == "Changes Kept at the Last End",
                                                       "title " + d->GetTitle().ToStdString());
                                              *box = d->GetMessage().ToStdString();
                                          },
                                          wxID_NO));
    c.Expect(boxes == 1, "one box");
    c.Expect(box->find("catalog 'Trip'") != std::string::npos, "names the catalog: " + *box);
    c.Expect(box->find(h.Preferences() + "/Rescued records of Trip ") != std::string::npos,
             "names the kept file: " + *box);
    ExitBrevantoria();
    _exit(c.failed);
}

class UnwrittenEndedFromOutside : public testing::TestWithParam<int> {};

TEST_P(UnwrittenEndedFromOutside, ChangesKeptInARescueFileOfferedAtTheNextStart)
{
    Home h;
    ASSERT_EQ(SignalSession(h, UNWRITABLE_BOX_SHOWN, GetParam(), 1500000), 0);
    EXPECT_EQ(bvtest::CatalogSubjects(h.Catalog()), std::vector<std::string>(PHOTOS, "beach"))
        << "the catalog stays its last good write";
    ASSERT_EQ(FilesLike(h, "Brevantoria-rescued-Trip").size(), 1u);

    // The next start says so once, names the file and keeps it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string box;
        RestartSession(h, &box);
    }
    close(fds[1]);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(FilesLike(h, "Brevantoria-rescued").empty()) << "offered once";
    const std::vector<std::string> kept = FilesLike(h, "Rescued records of Trip ");
    ASSERT_EQ(kept.size(), 1u);

    // Its records, read as Import Records reads them, hold the change.
    std::ifstream in(h.Preferences() + "/" + kept[0]);
    DBRecordList records(&PDBFInfo);
    char separator = '\0';
    records.Read(&in, &separator);
    ASSERT_EQ(records.GetSize(), PHOTOS);
    for (int k = 0; k < PHOTOS; k++)
        EXPECT_EQ(std::string(PDBgetField(records[k], PDBFsubject).GetString(0)), "Quay");
}

INSTANTIATE_TEST_SUITE_P(Signals, UnwrittenEndedFromOutside, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Hangup");
                         });

} // namespace
