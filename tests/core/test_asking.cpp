// The core's questions without a display: the id table, the stand-in that
// answers while no window layer is installed, and the progress and
// position questions put through the recording asker.
#include <gtest/gtest.h>

#include <cstring>

#include "bv_events.h"
#include "guiids.h"
#include "guiops.h"
#include "support/coretest.h"
#include "support/guidoubles.h"

namespace {

using bvtest::GuiDoubles;

// The table ends at an entry with a null name. Each entry must be found as the same object by both
// keys, so a repeated id or name fails here.
TEST(GuiIds, EachEntryFoundByIdAndByName)
{
    int n = 0;
    for (const GuiIdEntry* e = guiIds; e->name; e++, n++) {
        EXPECT_EQ(findGuiId(e->id), e) << e->name;
        EXPECT_EQ(findGuiId(e->name), e) << e->name;
        ASSERT_NE(e->plainLabel, nullptr) << e->name;
        if (e->namedLabel) {
            // A named label is optional, but when present it needs a %s for the name to go into.
            EXPECT_NE(std::strstr(e->namedLabel, "%s"), nullptr) << e->name;
        }
    }
    // A lower bound, so that an empty table cannot pass while new entries may be added.
    EXPECT_GE(n, 4);
    EXPECT_EQ(findGuiId(5009), nullptr);
    EXPECT_EQ(findGuiId("undo"), nullptr) << "names are exact";
    EXPECT_EQ(findGuiId(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(findGuiId(ID_UNDO)->offLabel, "Can't Undo\tCtrl-Z");
}

class Asking : public bvtest::CoreTest {};

TEST_F(Asking, WithoutWindowsEveryQuestionIsCancelledAndWorkGoesOn)
{
    ASSERT_EQ(gGuiWindows, nullptr);
    wxString text = "kept";
    EXPECT_EQ(asker().AskLine("Rename", "Base", "x", &text), QB_ANSWER_CANCEL);
    EXPECT_EQ(text, "kept");
    // Starts at a value that is neither valid nor -1 by chance, to show that the cancelled
    // question writes -1, while the text above is left alone.
    int field = 7;
    EXPECT_EQ(asker().EditFields(nullptr, 0, &field), QB_ANSWER_CANCEL);
    EXPECT_EQ(field, -1);
    EXPECT_EQ(positionDialog(4, 1), -1);
    // True means go on. Questions are cancelled without windows, but long work must not be stopped
    // by their absence.
    EXPECT_TRUE(reportProgress("Merging", 50));
    EXPECT_FALSE(asker().ProgressShown());
    EXPECT_EQ(asker().NewLogWindow("Log"), nullptr);
}

TEST_F(Asking, ProgressTextIsPaddedKeptAndTheBoxClosesAt100)
{
    GuiDoubles gui;
    EXPECT_TRUE(reportProgress("Reading files", 10));
    EXPECT_EQ(gui.windows.progressText, "Reading files                   ");
    // A null text changes only the percentage and keeps the text last shown.
    EXPECT_TRUE(reportProgress(nullptr, 40));
    EXPECT_EQ(gui.windows.progressText, "Reading files                   ");
    EXPECT_EQ(gui.windows.progressPercent, 40);
    // Anything from 100 up ends the progress, so 250 closes the box; the list of calls below shows
    // that "done" opened no second one.
    EXPECT_TRUE(reportProgress("done", 250));
    EXPECT_FALSE(gui.windows.progressShown);
    EXPECT_EQ(gui.windows.calls,
              (std::vector<std::string>{"OpenProgress(Reading files                   )",
                                        "CloseProgress()"}));
    // The old text went with the closed box, so a null text now starts with the default one.
    EXPECT_TRUE(reportProgress(nullptr, 5));
    EXPECT_EQ(gui.windows.progressText, "Working...                      ");
}

TEST_F(Asking, StoppedProgressIsACancelUntilTheNextStart)
{
    GuiDoubles gui;
    gui.windows.stopAt = 30;
    EXPECT_TRUE(reportProgress("Aligning", 10));
    // The stop comes at 30 percent: the report returns false, the box closes, and the response
    // reads as a Cancel, 2.
    EXPECT_FALSE(reportProgress(nullptr, 30));
    EXPECT_EQ(gConfirmResponse, 2);
    EXPECT_FALSE(gui.windows.progressShown);
    gui.windows.stopAt = -1;
    EXPECT_TRUE(reportProgress("Again", 0));
    // A new start puts the response back to 1, so the earlier stop does not cancel the next job.
    EXPECT_EQ(gConfirmResponse, 1);
}

TEST_F(Asking, PositionQuestionTakesAnOutOfRangeCurrentAsTheFirst)
{
    GuiDoubles gui;
    // last is the highest position, counted from 0, and typed is what the recording asker enters.
    // The third case has a typed value too, but the Cancel makes the result -1.
    const struct {
        int last, current, answer, typed;
        const char* asked;
        int result;
    } cases[] = {
        {4, 9, QB_ANSWER_OK, 2, "AskPosition(4,0)", 2},
        {4, -1, QB_ANSWER_OK, 4, "AskPosition(4,0)", 4},
        {3, 2, QB_ANSWER_CANCEL, 1, "AskPosition(3,2)", -1},
    };
    for (const auto& c : cases) {
        gui.windows.answers = {c.answer};
        gui.windows.positions = {c.typed};
        EXPECT_EQ(positionDialog(c.last, c.current), c.result) << c.asked;
        EXPECT_EQ(gui.windows.Last(), c.asked);
        EXPECT_EQ(gConfirmResponse, c.answer);
    }
    gui.windows.calls.clear();
    EXPECT_EQ(positionDialog(0, 0), -1);
    EXPECT_TRUE(gui.windows.calls.empty()) << "one position needs no question";
}

TEST_F(Asking, AlertClosesTheProgressBoxFirst)
{
    GuiDoubles gui;
    dmessage_last_class = DMCdata;
    // Set so that a DMCdata alert counts as more severe than the last. Once it has been posted, a
    // second one of the same class is refused.
    alertLastClass = DMCnclasses;
    ASSERT_TRUE(reportProgress("Merging", 10));
    EXPECT_TRUE(postAlert("disk full"));
    EXPECT_EQ(gui.windows.Last(), "Alert(disk full)");
    EXPECT_FALSE(gui.windows.progressShown);
    EXPECT_FALSE(postAlert("again, no more severe"));
}

// A byte no locale reads, from a damaged file, must not empty the box.
TEST_F(Asking, AnAlertOfUnreadableBytesShowsThemAsQuestionMarks)
{
    GuiDoubles gui;
    dmessage_last_class = DMCdata;
    alertLastClass = DMCnclasses;
    EXPECT_TRUE(postAlert("Unexpected character ('\xff') in settings"));
    EXPECT_EQ(gui.windows.Last(), "Alert(Unexpected character ('?') in settings)");
}

} // namespace
