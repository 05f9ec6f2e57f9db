// The progress sink that stands in for the progress box: it sees every
// report, and its false answer stops the operation as a Cancel would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bv_events.h"
#include "dmessage.h"
#include "support/guidoubles.h"

namespace {

// These tests drive reportProgress through an installed sink, and ProgressRun through recording
// doubles that stand for the windows. A report goes to the sink when one is set, otherwise to the
// progress box, and a refusal stays readable through cancelResponse until gConfirmResponse is set
// back to 1. ProgressRun opens its box with the first report, collects the messages sent while it
// lives, and closes the box when it ends. The hooks, class flags and cancel answer are globals, so
// each test has to put back what it changes.
TEST(ProgressSink, FalseAtTheKthReportStopsThere)
{
    bvtest::GuiDoubles gui;
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        int reports = 0;
        std::vector<std::string> seen;
        // The count is raised before it is compared, so with k = 2 the first report is accepted
        // and the second refused. A null text is stored as "-", since a std::string cannot be
        // built from a null pointer.
        setProgressSink([&](const char* text, int) {
            seen.push_back(text ? text : "-");
            return ++reports != k;
        });
        const char* texts[] = {"Filling Matte", "Writing Temporary Image", nullptr};
        const int percents[] = {5, 70, 100};
        int stoppedAt = 0;
        // The loop ends at the first refusal, so stoppedAt is the number of reports made, counted
        // from 1.
        for (int i = 0; i < 3 && !stoppedAt; i++)
            if (!reportProgress(texts[i], percents[i]))
                stoppedAt = i + 1;
        EXPECT_EQ(stoppedAt, k);
        EXPECT_TRUE(cancelResponse());
        EXPECT_EQ(seen.front(), "Filling Matte");
        EXPECT_EQ(gui.windows.Count("OpenProgress"), 0) << "the box is not asked";
        // The refusal leaves the answer at cancel. Without this reset the next value of k would
        // start already cancelled.
        gConfirmResponse = 1;
    }
    // The sink from the last pass refers to locals that are gone by now, so it has to be taken out
    // before anything reports again.
    ProgressSink previous = setProgressSink(nullptr);
    EXPECT_TRUE(previous);
    EXPECT_TRUE(reportProgress("Done", 100));
}

} // namespace

// ProgressRun: the one owner of a command's progress box, and what a
// failed command says.
namespace {

class ProgressRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCall = dmessage_call;
        savedAlert = dmessage_alert;
        // All class flags are saved as one block because SetUp clears bits in every class, not in
        // a chosen few.
        savedFlags.assign(dmessage_class_flags, dmessage_class_flags + DMCnclasses);
        // Only the alert call-out acts, as while no log is open.
        dmessage_call = nullptr;
        dmessage_alert = postAlertCallout;
        // With these bits cleared, a message of a severe class cannot end the test program, print
        // or log.
        for (int& flags : dmessage_class_flags)
            flags &= ~(DMFstderr | DMFlog | DMFexit | DMFabort);
        gConfirmResponse = 1;
    }
    void TearDown() override
    {
        dmessage_call = savedCall;
        dmessage_alert = savedAlert;
        std::copy(savedFlags.begin(), savedFlags.end(), dmessage_class_flags);
        gConfirmResponse = 1;
    }
    // Everything but the alert, as while the log takes every message.
    static int Logged(int, const char*, const char*, int) { return DMFalert; }

    bvtest::GuiDoubles gui;
    DMessageCallHook savedCall = nullptr;
    DMessageAlertHook savedAlert = nullptr;
    std::vector<int> savedFlags;
};

// A command that leaves by any path with its box open.
bool halfWay(bool fail, bool* reached)
{
    // The run is a local object, so its destructor closes the box on both returns below.
    ProgressRun run("Work");
    reportProgress("Working", 0);
    // A report without text still counts as progress for the box that is already open.
    reportProgress(nullptr, 50);
    *reached = true;
    if (fail)
        return false;
    return true;
}

TEST_F(ProgressRunTest, TheBoxClosesOnEveryWayOut)
{
    for (bool fail : {false, true}) {
        bool reached = false;
        halfWay(fail, &reached);
        EXPECT_TRUE(reached);
        EXPECT_FALSE(gui.windows.progressShown) << fail;
    }
    // The two passes, one failing and one not, give two opens, and each has its own close.
    EXPECT_EQ(gui.windows.Count("OpenProgress"), 2);
    EXPECT_EQ(gui.windows.Count("CloseProgress"), 2);
    EXPECT_TRUE(gui.windows.boxes.empty()) << "closing says nothing";
}

TEST_F(ProgressRunTest, FailSaysWhatAndTheMostSevereErrorOfTheRun)
{
    dmessage_call = Logged;
    // This assert is the most severe message of the test but comes before the run, so it must not
    // turn up in Reason.
    dmessage(DMCassert, "before the run", "a.cpp", 1);
    {
        ProgressRun run("Make Thing");
        reportProgress("Working", 30);
        dmessage(DMCwarning, "a warning", "a.cpp", 2);
        dmessage(DMCinput, "an input error", "a.cpp", 3);
        dmessage(DMCdata, "first data error", "a.cpp", 4);
        dmessage(DMCdata, "second data error", "a.cpp", 5);
        dmessage(DMCtrace, "a trace", "a.cpp", 6);
        // Class decides first and order second: data outranks input, warning and trace, and of the
        // two data errors the earlier one is kept.
        EXPECT_EQ(run.Reason(), "first data error");
        // Fail returns false, so a command can return its result directly. It also closes the
        // progress box at once, before the run leaves its scope.
        EXPECT_FALSE(run.Fail("The thing was not made."));
        EXPECT_FALSE(gui.windows.progressShown);
    }
    ASSERT_EQ(gui.windows.boxes.size(), 1u);
    EXPECT_EQ(gui.windows.boxes[0].title, "Make Thing");
    EXPECT_EQ(gui.windows.boxes[0].message, "The thing was not made.\nfirst data error");
    EXPECT_EQ(gui.windows.boxes[0].icon, BOX_ERROR);
    EXPECT_EQ(gui.windows.boxes[0].buttons, QB_OK);
    EXPECT_EQ(dmessage_call, &Logged) << "the call-out put back";

    // A new run starts with nothing noted. The errors of the earlier run do not leak into it, and
    // its box holds the given sentence alone.
    ProgressRun quiet("Make Thing");
    EXPECT_FALSE(quiet.Fail("Nothing was reported."));
    ASSERT_EQ(gui.windows.boxes.size(), 2u);
    EXPECT_EQ(gui.windows.boxes[1].message, "Nothing was reported.");
}

// A run whose only word was a warning (as a merge that cannot go on
// gives): the box says it, not the status line alone.
TEST_F(ProgressRunTest, WithoutAnErrorFailSaysTheLastWarning)
{
    dmessage_call = Logged;
    {
        ProgressRun run("Make HDR");
        dmessage(DMCwarning, "first warning", "a.cpp", 1);
        dmessage(DMCinfo, "a note", "a.cpp", 2);
        dmessage(DMCwarning, "Cannot identify reference exposure", "a.cpp", 3);
        // Reason knows errors only, so it stays empty here, while Fail falls back to the last
        // warning. The note between the two warnings is passed over.
        EXPECT_EQ(run.Reason(), "");
        EXPECT_FALSE(run.Fail("The HDR image could not be made."));
    }
    ASSERT_EQ(gui.windows.boxes.size(), 1u);
    EXPECT_EQ(gui.windows.boxes[0].message,
              "The HDR image could not be made.\nCannot identify reference exposure");
}

TEST_F(ProgressRunTest, NoBoxAfterAStopOrAnAlert)
{
    dmessage_call = Logged;
    {
        ProgressRun run("Stopped");
        // The box double refuses the report at 40 percent, which is how a user's Cancel is played
        // here.
        gui.windows.stopAt = 40;
        EXPECT_FALSE(reportProgress("Working", 40));
        dmessage(DMCdata, "after the stop", "a.cpp", 1);
        run.Fail("Stopped.");
    }
    gui.windows.stopAt = -1;
    EXPECT_TRUE(gui.windows.boxes.empty());
    dmessage_call = nullptr;
    gConfirmResponse = 1;
    // The alert state is cleared as well, so that no earlier message class can keep the alert
    // below from being shown.
    dmessage_last_class = DMCnclasses;
    alertLastClass = DMCnclasses;
    {
        ProgressRun run("Alerted");
        dmessage(DMCdata, "said in an alert", "a.cpp", 2);
        EXPECT_EQ(gui.windows.Count("Alert"), 1);
        // The user has already read this error in the alert, so Fail adds no second box for it.
        run.Fail("Alerted.");
    }
    EXPECT_TRUE(gui.windows.boxes.empty()) << "said once";
}

TEST_F(ProgressRunTest, NestedRunsBothNoteAndOtherThreadsAreNotTheirs)
{
    dmessage_call = Logged;
    {
        ProgressRun outer("Outer");
        const DMessageCallHook during = dmessage_call;
        EXPECT_NE(during, &Logged);
        {
            ProgressRun inner("Inner");
            // The thread is joined before the next message, so its assert has surely been sent.
            // Being more severe than the resource error, it would win in Reason if runs noted
            // other threads.
            std::thread other([] { dmessage(DMCassert, "another thread", "b.cpp", 1); });
            other.join();
            dmessage(DMCresource, "inner error", "a.cpp", 1);
            EXPECT_EQ(inner.Reason(), "inner error");
        }
        EXPECT_EQ(outer.Reason(), "inner error");
        // The inner run ends without touching the outer run's hook. Only the end of the outer run
        // brings Logged back.
        EXPECT_EQ(dmessage_call, during) << "still the outer run's";
    }
    EXPECT_EQ(dmessage_call, &Logged);
}

} // namespace
