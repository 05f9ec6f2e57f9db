/*
 * Runs the message router BvMessager against real log files in a temporary folder, its log window,
 * and doubles for the main frame and the dialogs. The fixture installs Log as the hook of the
 * message facility and a counting alert, then builds a router that has no log yet. Most tests call
 * Setup with a path, report messages either straight to the router or through dmessage(), and then
 * compare the file, the window's text, the status line and the returned flags. Other tests cover
 * how a log is started, appended to, shared, refused or given up, and what is left once the router
 * is gone.
 */
#include <gtest/gtest.h>

#include <regex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>

#include "bv_events.h"
#include "dmessage.h"
#include "logmessage.h"
#include "logwindow.h"
#include "support/dialogdoubles.h"
#include "support/guidoubles.h"
#include "support/tempfile.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::GuiDoubles;
using bvtest::ModalCounter;
using bvtest::ReadFile;
using bvtest::TempDir;

// SetUp sets this back to zero, so a test sees only the alerts raised during its own run.
int alertsRaised = 0;

int CountAlert(const char*)
{
    ++alertsRaised;
    return 1;
}

// Each test gets a fresh router that is not yet active. Setup has to succeed before a test uses
// LogFrame() or WindowText(), because the log window does not exist until then.
class RouterTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        bvtest::WxTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
        // With this hook in place a dmessage() call travels through Log to the router. Tests that
        // call router->dmessage() go past the facility and do not need it.
        dmessage_call = Log;
        dmessage_alert = CountAlert;
        alertsRaised = 0;
        // Only the router writes; the facility keeps texts.
        for (int& flags : dmessage_class_flags)
            flags &= ~DMFstderr;
        dialogs = new bvtest::DialogDoubles;
        // The constructor also makes the new object gMessager, which is how Log finds it.
        router = new BvMessager;
    }
    void TearDown() override
    {
        // Some tests delete the router themselves and set the pointer to null, and deleting null
        // does nothing. The router goes before the dialog doubles, the reverse of the order in
        // SetUp.
        delete router;
        delete dialogs;
        bvtest::WxTest::TearDown();
    }
    std::string LogPath(const char* name = "Brevantoria.log") const { return dir.File(name); }
    // Gives the content of the first text control in the log frame as UTF-8, or an empty string if
    // the frame has none. LogFrame() is used unchecked, so there must be a log window.
    std::string WindowText() const
    {
        wxWindowList& kids = LogFrame()->GetChildren();
        for (wxWindow* w : kids)
            if (wxTextCtrl* text = wxDynamicCast(w, wxTextCtrl))
                return std::string(text->GetValue().utf8_str().data());
        return "";
    }

    // Null both before the first Setup and for a log window of another type, since dynamic_cast of
    // a null pointer gives null.
    wxFrame* LogFrame() const
    {
        BvLogWindow* window = dynamic_cast<BvLogWindow*>(router->log_window());
        return window ? window->GetFrame() : nullptr;
    }

    TempDir dir;
    bvtest::DialogDoubles* dialogs = nullptr;
    BvMessager* router = nullptr;
};

// The time of day, then the level's prefix, then the message line.
bool HasLogLine(const std::string& log, const std::string& rest)
{
    // The expected text is taken literally: each character with a meaning in a regex gets a
    // backslash, so "main.cpp@12" becomes "main\.cpp@12". The match starts at the start of the
    // text or after a newline and ends at a newline, so a piece of a longer line does not count.
    const std::regex line("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2}: " +
                          std::regex_replace(rest, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          "\n");
    return std::regex_search(log, line);
}

TEST_F(RouterTest, NoLogHandsEveryMessageBack)
{
    EXPECT_EQ(gMessager, router);
    EXPECT_FALSE(router->active());
    // A result of 0 tells the caller that the router did nothing with the message. Log passes the
    // same 0 on below.
    EXPECT_EQ(router->dmessage(DMCdata, "bad", "a.cpp", 1), 0);
    EXPECT_EQ(router->log_window(), nullptr);
    EXPECT_EQ(Log(DMCinfo, "x", nullptr, 0), 0);
}

TEST_F(RouterTest, LinesByClass)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    // Info and trace messages leave the status line alone, so this text must still stand after the
    // first two rows.
    gui.frame->ShowStatus("before");
    // The rows run in order on one router, and each expected status builds on the rows before: the
    // trace row still expects "no disk" from the system row. The last row holds percent sequences
    // that must come out unchanged, so a message text may never be used as a format string.
    const struct {
        DMsgClass cls;
        const char* text;
        const char* file;
        int line;
        const char* logged; // null: not in the log
        const char* status; // status field 0 afterwards
        int flags;          // what the router carried out
    } cases[] = {
        {DMCinfo, "opened", "main.cpp", 12, "main.cpp@12>info: opened", "before", 2},
        {DMCinfo, "no source", nullptr, 0, "info: no source", "before", 2},
        {DMCwarning, "careful", "x.cpp", 3, "Warning: x.cpp@3>warning: careful", "careful", 2},
        {DMCdata, "bad value", "y.cpp", 4, "Error: y.cpp@4>data: bad value", "bad value", 10},
        {DMCsystem, "no disk", "z.cpp", 5, "Error: z.cpp@5>system: no disk", "no disk", 10},
        {DMCtrace, "detail", "t.cpp", 6, nullptr, "no disk", 2},
        {DMCinfo, "100% done %s %n", nullptr, 0, "info: 100% done %s %n", "no disk", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(router->dmessage(c.cls, c.text, c.file, c.line), c.flags);
        // Each line is in the file when the report returns.
        const std::string log = ReadFile(LogPath());
        if (c.logged) {
            EXPECT_TRUE(HasLogLine(log, c.logged)) << log;
            EXPECT_NE(WindowText().find(c.logged), std::string::npos) << WindowText();
        } else {
            // A trace message reaches neither the file nor the window, although its result is the
            // same as for a logged info message.
            EXPECT_EQ(log.find(c.text), std::string::npos) << log;
            EXPECT_EQ(WindowText().find(c.text), std::string::npos);
        }
        EXPECT_EQ(gui.frame->StatusText(), c.status);
    }
    EXPECT_EQ(alertsRaised, 0);
}

// A folder whose name holds bytes that are no characters in the user's
// locale is logged with those bytes as \xNN, its line never empty; the
// status bar shows the same text.
TEST_F(RouterTest, BytesThatAreNoCharactersAreLoggedLegibly)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    // The bytes e9, ff and fe do not form valid UTF-8 where they stand, so each turns into a
    // visible escape with upper-case digits. The pair c3 a9 is a valid "é" and passes through
    // untouched.
    const struct {
        DMsgClass cls;
        const char* text;
        const char* logged;
    } cases[] = {
        {DMCinfo, "Loaded folder '/photos/caf\xe9 \xff' (3 images)",
         "info: Loaded folder '/photos/caf\\xE9 \\xFF' (3 images)"},
        {DMCinfo, "Loaded folder '/photos/caf\xc3\xa9' (2 images)",
         "info: Loaded folder '/photos/caf\xc3\xa9' (2 images)"},
        {DMCwarning, "Cannot read '/photos/\xfe.jpg'", "Warning: warning: Cannot read '/photos/\\xFE.jpg'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        router->dmessage(c.cls, c.text, nullptr, 0);
        const std::string log = ReadFile(LogPath());
        EXPECT_TRUE(HasLogLine(log, c.logged)) << log;
        EXPECT_NE(WindowText().find(c.logged), std::string::npos) << WindowText();
    }
    // Only the warning, the last case, writes to the status line, and it does so without the level
    // and class prefixes that its log line has.
    EXPECT_EQ(gui.frame->StatusText(), "Cannot read '/photos/\\xFE.jpg'");
}

TEST_F(RouterTest, ThroughTheFacilityNoAlertAndNoOwnLogLine)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    dmessage(DMCdata, "broken record", "/src/db/dbtext.cpp", 40);
    const std::string log = ReadFile(LogPath());
    EXPECT_TRUE(HasLogLine(log, "Error: dbtext.cpp@40>data: broken record")) << log;
    // One line only: the facility did not write its own.
    EXPECT_EQ(log.find("broken record"), log.rfind("broken record"));
    EXPECT_EQ(alertsRaised, 0);
    // The buffer keeps the composed message without the time of day and without the "Error: "
    // prefix that the log line carries.
    EXPECT_STREQ(router->msg_buf_str(), "dbtext.cpp@40>data: broken record");
}

TEST_F(RouterTest, ErrorClosesTheProgressDialog)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    ASSERT_TRUE(reportProgress("Merging", 10));
    ASSERT_NE(bvtest::ShownProgress(), nullptr);
    // A warning must leave the progress dialog up, while the data error after it takes the dialog
    // down. The next progress report then brings up a dialog again, so an error does not end
    // progress reporting for good.
    router->dmessage(DMCwarning, "just a warning", nullptr, 0);
    EXPECT_NE(bvtest::ShownProgress(), nullptr);
    router->dmessage(DMCdata, "bad frame", nullptr, 0);
    EXPECT_EQ(bvtest::ShownProgress(), nullptr);
    EXPECT_TRUE(reportProgress(nullptr, 20));
    EXPECT_NE(bvtest::ShownProgress(), nullptr);
}

TEST_F(RouterTest, MovingTheLogKeepsTheWindowShownOrHidden)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath("a.log"), false));
    router->dmessage(DMCinfo, "one", nullptr, 0);
    // Setup creates the window hidden, and messages alone do not show it.
    EXPECT_FALSE(LogFrame()->IsShown());
    router->log_window()->Show(true);
    bvtest::WriteFile(LogPath("b.log"), "old content\n");
    // The second Setup moves the log to a file that already has content. Without appending, that
    // content is gone from b.log, and the window has to stay shown through the change.
    ASSERT_TRUE(router->Setup(LogPath("b.log"), false));
    EXPECT_TRUE(LogFrame()->IsShown());
    router->dmessage(DMCinfo, "two", nullptr, 0);
    const std::string a = ReadFile(LogPath("a.log")), b = ReadFile(LogPath("b.log"));
    EXPECT_TRUE(HasLogLine(a, "info: one"));
    EXPECT_EQ(a.find("two"), std::string::npos);
    EXPECT_EQ(b.find("old content"), std::string::npos);
    EXPECT_TRUE(HasLogLine(b, "info: two"));

    // The same check the other way round: a hidden window stays hidden when the log moves, here
    // with appending.
    router->log_window()->Show(false);
    ASSERT_TRUE(router->Setup(LogPath("c.log"), true));
    EXPECT_FALSE(LogFrame()->IsShown());
}

TEST_F(RouterTest, AppendingKeepsEarlierLines)
{
    bvtest::WriteFile(LogPath(), "earlier\n");
    ASSERT_TRUE(router->Setup(LogPath(), true));
    router->dmessage(DMCinfo, "later", nullptr, 0);
    const std::string log = ReadFile(LogPath());
    // "earlier\n" is 8 bytes long, so this compares exactly the start of the file with the old
    // content.
    EXPECT_EQ(log.compare(0, 8, "earlier\n"), 0);
    EXPECT_TRUE(HasLogLine(log, "info: later"));
}

// A start keeps the last run's log beside the new one, and an empty log
// replaces no earlier one.
TEST_F(RouterTest, AStartKeepsTheLastRunsLog)
{
    // Before the start there are two files, "two runs ago" under this name and "last run" in the
    // log. Afterwards "last run" has this name, the older text is gone, and the log holds only
    // lines of the new run.
    const std::string previous = LogPath() + LOG_PREVIOUS_SUFFIX;
    bvtest::WriteFile(previous, "two runs ago\n");
    bvtest::WriteFile(LogPath(), "last run\n");
    ASSERT_TRUE(router->Setup(LogPath(), false));
    router->dmessage(DMCinfo, "this run", nullptr, 0);
    EXPECT_EQ(ReadFile(previous), "last run\n");
    EXPECT_EQ(ReadFile(LogPath()).find("last run"), std::string::npos);
    EXPECT_TRUE(HasLogLine(ReadFile(LogPath()), "info: this run"));
    // A second router plays the next start of the program. The first is deleted beforehand so that
    // it no longer holds the log, which is then emptied to check that an empty log leaves the kept
    // one in place.
    delete router;
    router = new BvMessager;
    bvtest::WriteFile(LogPath(), "");
    ASSERT_TRUE(router->Setup(LogPath(), false));
    EXPECT_EQ(ReadFile(previous), "last run\n");
}

// Another instance holds the log as the router does: open for appending
// under a shared lock. A start beside it neither empties the file nor moves
// it aside, and each writer's lines land after the other's, with no gap of
// zero bytes where a writer's old offset lay.
TEST_F(RouterTest, ALogAnotherInstanceHoldsIsAppendedTo)
{
    const std::string previous = LogPath() + LOG_PREVIOUS_SUFFIX;
    bvtest::WriteFile(previous, "an older run\n");
    // O_APPEND makes each write land at the current end of the file, whatever the router has added
    // in between.
    const int other = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file and not to the process, so this descriptor counts as
    // another holder even though the test and the router share one process.
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    const std::string first = "12:00:00: the other instance starts\n";
    ASSERT_EQ(write(other, first.data(), first.size()), (ssize_t)first.size());
    // Appending is not asked for here, so without the other holder this Setup would move the file
    // aside and start an empty one.
    ASSERT_TRUE(router->Setup(LogPath(), false));
    router->dmessage(DMCinfo, "this instance", nullptr, 0);
    const std::string later = "12:00:01: the other instance goes on\n";
    ASSERT_EQ(write(other, later.data(), later.size()), (ssize_t)later.size());
    router->dmessage(DMCinfo, "this instance again", nullptr, 0);
    close(other);
    const std::string log = ReadFile(LogPath());
    EXPECT_EQ(ReadFile(previous), "an older run\n");
    EXPECT_EQ(log.compare(0, first.size(), first), 0) << log;
    EXPECT_NE(log.find(">info: Another running instance writes to this log too; its lines are "
                       "kept\n"),
              std::string::npos)
        << log;
    EXPECT_LT(log.find("this instance\n"), log.find("goes on")) << log;
    EXPECT_LT(log.find("goes on"), log.find("this instance again")) << log;
    EXPECT_EQ(log.find('\0'), std::string::npos) << log;
}

// A caller reports a failure and then gives the system's reason from
// errno: what the router does for the message (the log file, the log
// window, the status line) must not change it.
TEST_F(RouterTest, AMessageLeavesErrnoAsItWas)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    // Showing the window brings its on-screen updates into the check as well.
    router->log_window()->Show(true);
    for (DMsgClass cls : {DMCsystem, DMCdata, DMCwarning, DMCinfo, DMCtrace}) {
        // Starting from ENOSPC finds code that clears or replaces errno, and starting from 0 finds
        // code that leaves an error behind where there was none.
        for (int err : {ENOSPC, 0}) {
            errno = err;
            dmessagef(cls, __FILE__, __LINE__, "Cannot write '%s': %s", LogPath().c_str(),
                      std::strerror(ENOSPC));
            EXPECT_EQ(errno, err) << dmessage_class_name[cls];
        }
    }
}

TEST_F(RouterTest, FailedSetupLeavesNoLog)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    router->dmessage(DMCinfo, "before", nullptr, 0);
    // The folder does not exist, so the file cannot be created. The router does not fall back to
    // the log it had: that one is closed and the router becomes inactive, while the window stays
    // with the lines it already shows.
    EXPECT_FALSE(router->Setup(dir.File("missing/folder/x.log"), false));
    EXPECT_FALSE(router->active());
    EXPECT_EQ(dmessage_logfp, nullptr);
    ASSERT_NE(router->log_window(), nullptr);
    // The facility raises the alert itself now.
    dmessage(DMCdata, "after", nullptr, 0);
    EXPECT_EQ(alertsRaised, 1);
    EXPECT_EQ(ReadFile(LogPath()).find("after"), std::string::npos);
    // Toolkit logging from elsewhere reaches no closed file.
    wxLogError("stray %d", 1);
    EXPECT_EQ(ReadFile(LogPath()).find("stray"), std::string::npos);
    EXPECT_NE(WindowText().find("before"), std::string::npos);
}

// Another user could have put a link where a log in the shared temporary
// folder goes.
TEST_F(RouterTest, LogInTheTemporaryFolderFollowsNoLink)
{
    const std::string target = dir.File("victim");
    ASSERT_TRUE(bvtest::WriteFile(target, "precious\n"));
    const std::string link = bvtest::TempRoot() + "/bvtest-link-" + std::to_string(getpid()) + ".log";
    // Clears away a link left by an earlier run that had the same process number, since symlink
    // fails if the name is taken.
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The link is refused both for a new log and for appending, and the file it points to must
    // keep its content.
    EXPECT_FALSE(router->Setup(link, false));
    EXPECT_FALSE(router->Setup(link, true));
    unlink(link.c_str());
    EXPECT_EQ(ReadFile(target), "precious\n");
    // An ordinary file in the same folder is accepted, so it is the link that is refused and not
    // the place.
    const std::string plain = bvtest::TempRoot() + "/bvtest-plain-" + std::to_string(getpid()) + ".log";
    EXPECT_TRUE(router->Setup(plain, false));
    router->dmessage(DMCinfo, "kept", nullptr, 0);
    EXPECT_TRUE(HasLogLine(ReadFile(plain), "info: kept"));
    // The null pointer keeps TearDown from deleting the router a second time. The log lies
    // directly in the temporary root and not in dir, so the test removes it itself.
    delete router;
    router = nullptr;
    unlink(plain.c_str());
}

TEST_F(RouterTest, EmptyPathChangesOnlyTheFrame)
{
    // With no log open an empty path has nothing to work on and fails. Once a log is open, the
    // same call succeeds.
    EXPECT_FALSE(router->Setup("", false));
    ASSERT_TRUE(router->Setup(LogPath(), false));
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    // The frame double was made after the first Setup, so the router learns of it only through
    // this call. The log itself goes on unchanged.
    EXPECT_TRUE(router->Setup("", false));
    router->dmessage(DMCwarning, "shown now", nullptr, 0);
    EXPECT_EQ(gui.frame->StatusText(), "shown now");
    // From here on the router no longer writes to the frame, so the status keeps the earlier
    // warning.
    router->remove_frame();
    router->dmessage(DMCwarning, "not shown", nullptr, 0);
    EXPECT_EQ(gui.frame->StatusText(), "shown now");
}

TEST_F(RouterTest, ClosingTheLogWindowOnlyHidesIt)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    for (int i = 0; i < 12; ++i)
        router->dmessage(DMCwarning, "a warning worth reading", "scan.cpp", 100 + i);
    BvLogWindow* window = dynamic_cast<BvLogWindow*>(router->log_window());
    ASSERT_NE(window, nullptr);
    window->Show();
    // Lets pending events run, so that the window is painted before the screenshot is taken.
    bvtest::Yield();
    const std::string shot = bvtest::SaveScreenshot(window->GetFrame(), "log_window");
    ASSERT_FALSE(shot.empty());
    EXPECT_FALSE(bvtest::IsBlankImage(shot));
    // Close() sends a close event, which the frame answers by hiding. The window object and its
    // text survive, so the pointer taken above stays valid and Show() works again.
    window->GetFrame()->Close();
    bvtest::Yield();
    EXPECT_FALSE(window->GetFrame()->IsShown());
    EXPECT_EQ(router->log_window(), window);
    window->Show();
    EXPECT_TRUE(window->GetFrame()->IsShown());
    EXPECT_NE(WindowText().find("scan.cpp@100>warning"), std::string::npos);
}

TEST_F(RouterTest, DeletingTheRouterLeavesNoTarget)
{
    ASSERT_TRUE(router->Setup(LogPath(), false));
    // Setting up a second log replaces the first, so both have to be gone after the router is
    // deleted.
    ASSERT_TRUE(router->Setup(LogPath("second.log"), false));
    delete router;
    router = nullptr;
    EXPECT_EQ(gMessager, nullptr);
    EXPECT_EQ(dmessage_logfp, nullptr);
    // SetActiveTarget returns the target that was set before, so null here shows that the router
    // left none of its own behind.
    EXPECT_EQ(wxLog::SetActiveTarget(nullptr), nullptr);
    EXPECT_EQ(Log(DMCinfo, "x", nullptr, 0), 0);
}

TEST_F(RouterTest, SeekEndAfterAnotherWriter)
{
    EXPECT_FALSE(router->SeekEnd(0));
    ASSERT_TRUE(router->Setup(LogPath(), false));
    router->dmessage(DMCinfo, "first", nullptr, 0);
    // Everything the router has written must be in the file before the other writer appends.
    router->Flush();
    FILE* other = std::fopen(LogPath().c_str(), "a");
    ASSERT_NE(other, nullptr);
    std::fputs("statistics\n", other);
    std::fclose(other);
    // Takes the router past the text the other writer added, so the file reads "first",
    // "statistics", "second".
    EXPECT_TRUE(router->SeekEnd(0));
    router->dmessage(DMCinfo, "second", nullptr, 0);
    const std::string log = ReadFile(LogPath());
    EXPECT_LT(log.find("statistics"), log.find("second")) << log;
    EXPECT_LT(log.find("first"), log.find("statistics")) << log;
}

// Kept outside the test because the lambda used as abort hook captures nothing and so can reach
// only variables of static lifetime.
int abortsCalled = 0;

TEST_F(RouterTest, AssertWritesFatalErrorAndNeverTheLog)
{
    ASSERT_TRUE(router->Setup(LogPath(), false));
    abortsCalled = 0;
    // The replaced hook returns, so the test lives on after an assert message and can look at
    // stderr and the log.
    dmessage_abort = [] { ++abortsCalled; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(router->dmessage(DMCassert, "lost invariant", "t.cpp", 7), 42);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal Error: t.cpp@7>assert: lost invariant\n");
    EXPECT_EQ(abortsCalled, 1);
    EXPECT_EQ(ReadFile(LogPath()).find("lost invariant"), std::string::npos);
    EXPECT_FALSE(router->toAbort(DMCmemory));
    EXPECT_TRUE(router->toAbort(DMCassert));
}

TEST_F(RouterTest, AssertAbortsTheProgram)
{
    // The fast style forks without starting the test program anew, so the child process already
    // has the router and the log set up here.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_TRUE(router->Setup(LogPath(), false));
    // The message is reported in the child, which dies. The parent then reads the same log file
    // and must not find the assert text there.
    EXPECT_DEATH(dmessage(DMCassert, "lost invariant", "t.cpp", 7),
                 "Fatal Error: t\\.cpp@7>assert: lost invariant");
    EXPECT_EQ(ReadFile(LogPath()).find("lost invariant"), std::string::npos);
}

TEST_F(RouterTest, DisabledLevelsStillShowAndCloseProgress)
{
    GuiDoubles gui;
    bvtest::DialogDoubles dialogs;
    ASSERT_TRUE(router->Setup(LogPath(), false));
    const wxLogLevel saved = wxLog::GetLogLevel();
    // Only fatal errors pass this level, so the data error is not logged. It must still close the
    // progress dialog, reach the status line and return the same flags as a logged one.
    wxLog::SetLogLevel(wxLOG_FatalError);
    ASSERT_TRUE(reportProgress("Working", 5));
    EXPECT_EQ(router->dmessage(DMCdata, "quiet error", nullptr, 0), 10);
    EXPECT_EQ(bvtest::ShownProgress(), nullptr);
    EXPECT_EQ(gui.frame->StatusText(), "quiet error");
    // The level is global to wxLog and would otherwise carry over into later tests.
    wxLog::SetLogLevel(saved);
    EXPECT_EQ(ReadFile(LogPath()).find("quiet error"), std::string::npos);
}

} // namespace
