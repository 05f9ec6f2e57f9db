/*
 * Runs the date adjustment command against a controller whose windows give scripted answers, then
 * checks stored dates, recorded calls and the offset kept for next time. Dated fills a catalog and
 * selects its records; RunDialog queues answers, calls adjustDate and copies out what the dialog
 * offered. One selected record is set to an absolute date, two are first offered synchronising,
 * and larger selections are shifted by an offset. That offset lives in the global dadjust, which
 * outlasts a test, so SetUp zeroes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "adjusttime_fields.h"
#include "bv_events.h"
#include "bv_set.h"
#include "dbhlink.h"
#include "dmessage.h"
#include "support/controllerfixture.h"

namespace {

using Six = std::array<int, 6>;

class DateCommandTest : public bvtest::CoreControllerTest {
protected:
    void SetUp() override
    {
        bvtest::CoreControllerTest::SetUp();
        Remember({0, 0, 0, 0, 0, 0});
    }
    static void Remember(const Six& offset)
    {
        for (int i = 0; i < 6; i++)
            dadjust[i] = offset[(size_t)i];
    }
    static Six Remembered() { return {dadjust[0], dadjust[1], dadjust[2], dadjust[3], dadjust[4], dadjust[5]}; }
    // Opens a catalog of one record per date ("" for none) and selects all.
    void Dated(const std::vector<const char*>& dates)
    {
        // The running number gives each catalog its own name, so a test can open one per table
        // row.
        ASSERT_TRUE(main->OpenCatalog(Catalog("c" + std::to_string(catalogs++)).c_str()));
        Show(0, (int)dates.size());
        for (size_t i = 0; i < dates.size(); i++)
            if (dates[i][0])
                ctx()->Display()[(int)i].SetField(PDBFcapdate, dates[i]);
        ctx()->SelectNone();
        ASSERT_EQ(ctx()->AddRecords(), (int)dates.size());
        main->SetUndoable(false);
        ctx()->SelectAll();
    }
    int Echoes(const std::string& call) const
    {
        const std::vector<std::string>& c = gui->frame->calls;
        return (int)std::count(c.begin(), c.end(), call);
    }
    std::string DateOf(int i)
    {
        const char* s = ctx()->Display()[i][PDBFcapdate].GetString(0);
        return s ? s : "";
    }
    // Runs the command; the time adjustment's offered fields and labels are
    // noted, then it is answered with answer and entered (when given).
    // Answers queued before are taken first.
    void RunDialog(int answer, const std::vector<std::string>& entered = {})
    {
        // Goes to the back of the queue: a test that expects a question before the time dialog
        // puts that answer in first.
        gui->windows.answers.push_back(answer);
        if (!entered.empty()) {
            DateFieldTexts typed;
            for (size_t i = 0; i < typed.size() && i < entered.size(); i++)
                typed[i] = entered[i];
            gui->windows.times.push_back(typed);
        }
        const int before = gui->windows.Count("AskTimeAdjustment");
        adjustDate();
        dialogs = gui->windows.Count("AskTimeAdjustment") - before;
        // Read even when no dialog opened, so look at dialogs before relying on shown, mode or
        // label.
        const TimeAdjustment& offered = gui->windows.lastTime;
        shown = offered.fields;
        mode = offered.modeLabel.utf8_str().data();
        label = offered.dateLabel.utf8_str().data();
        // When the synchronise question settles the matter, the dialog's answer stays unused;
        // dropping it keeps it from answering the next run.
        gui->windows.answers.clear();
        gui->windows.times.clear();
    }
    int catalogs = 0;
    DateFieldTexts shown;
    std::string mode, label;
    int dialogs = 0;
};

// One day back from 1 March is the 29th in 2012, which divides by 4, and the 28th in 2013.
// Cancelling leaves the record as it was.
TEST_F(DateCommandTest, OneRecordIsOfferedItsDatePlusTheRememberedOffset)
{
    const struct {
        const char* date;
        const char* offered;
    } cases[] = {{"2012:03:01 10:00:00", "2012 02 29 10 00 00"},
                 {"2013:03:01 10:00:00", "2013 02 28 10 00 00"}};
    for (const auto& c : cases) {
        Dated({c.date});
        Remember({0, 0, -1, 0, 0, 0});
        RunDialog(QB_ANSWER_CANCEL);
        EXPECT_EQ(shown[0] + " " + shown[1] + " " + shown[2] + " " + shown[3] + " " + shown[4] +
                      " " + shown[5],
                  c.offered);
        EXPECT_EQ(mode, "Set to:");
        EXPECT_EQ(DateOf(0), c.date);
        main->CloseCatalog();
    }
}

TEST_F(DateCommandTest, AnAbsoluteDateIsStoredAndItsDifferenceRemembered)
{
    // Three records, because selecting two would bring up the synchronise question before the
    // offset dialog.
    Dated({"2010:05:05 10:00:00", "2010:01:01 00:00:00", "2010:01:01 00:00:00"});
    ctx()->SelectNone();
    ctx()->Select(0, true);
    RunDialog(QB_ANSWER_OK, {"2010", "05", "06", "09", "00", "00"});
    EXPECT_EQ(DateOf(0), "2010:05:06 09:00:00");
    // The difference is taken field by field: 23 hours later is kept as one day more and one hour
    // less.
    EXPECT_EQ(Remembered(), (Six{0, 0, 1, -1, 0, 0}));
    EXPECT_EQ(Echoes("EchoAction(Adjusted,1)"), 1);
    // The next offset dialog offers it, the hour as "-1".
    ctx()->SelectAll();
    RunDialog(QB_ANSWER_CANCEL);
    EXPECT_EQ(mode, "Adjust by:");
    EXPECT_EQ(label, "3 records selected");
    EXPECT_EQ(shown, (DateFieldTexts{"00", "00", "01", "-1", "00", "00"}));
    EXPECT_EQ(DateOf(1), "2010:01:01 00:00:00");
}

TEST_F(DateCommandTest, AnUndatedRecordGetsTheEnteredDate)
{
    Dated({""});
    RunDialog(QB_ANSWER_OK, {"2011", "02", "31", "12", "00", "00"});
    EXPECT_EQ(label, "Illegal Date");
    EXPECT_EQ(DateOf(0), "2011:02:31 12:00:00");
    EXPECT_EQ(Remembered(), (Six{0, 0, 0, 0, 0, 1}));
}

TEST_F(DateCommandTest, AnOffsetShiftsDatedRecordsAndReportsIllegalOnes)
{
    Dated({"2010:12:31 23:00:00", "", "2011:01:31 12:00:00", "9999:12:31 23:59:59",
           "1979:05:05 00:00:00"});
    RunDialog(QB_ANSWER_OK, {"0", "1", "0", "0", "90", "0"});
    // Time carries before the month is added: 90 minutes take 31 December 23:00 to 1 January
    // 00:30, and the month then makes it 1 February.
    EXPECT_EQ(DateOf(0), "2011:02:01 00:30:00");
    EXPECT_EQ(DateOf(1), "");
    // The month step is not followed by a day check.
    EXPECT_EQ(DateOf(2), "2011:02:31 13:30:00");
    // 90 minutes more would pass year 9999, and 1979 lies below the first legal year, 1980; both
    // records stay as they were and are named in a message.
    EXPECT_EQ(DateOf(3), "9999:12:31 23:59:59");
    EXPECT_EQ(DateOf(4), "1979:05:05 00:00:00");
    EXPECT_TRUE(msgs.Has(DMCdata, "Illegal date for image 'img3.jpg'"));
    EXPECT_TRUE(msgs.Has(DMCdata, "Illegal date for image 'img4.jpg'"));
    // Two of five records count: the refused ones and the one with no date are left out.
    EXPECT_EQ(Echoes("EchoAction(Adjusted,2)"), 1);
    EXPECT_EQ(Remembered(), (Six{0, 1, 0, 0, 90, 0}));
}

TEST_F(DateCommandTest, ACancelledDialogStillRemembersItsFields)
{
    Dated({"2010:12:31 23:00:00", "2010:12:31 23:00:00", "2010:12:31 23:00:00"});
    RunDialog(QB_ANSWER_CANCEL, {"1", "", "x", "08", "-2", "3"});
    // Empty and unreadable fields count as 0, and 08 is read as decimal, not as a bad octal
    // number.
    EXPECT_EQ(Remembered(), (Six{1, 0, 0, 8, -2, 3}));
    EXPECT_EQ(DateOf(0), "2010:12:31 23:00:00");
    RunDialog(QB_ANSWER_OK, {"0", "0", "0", "0", "0", "0"});
    EXPECT_EQ(DateOf(0), "2010:12:31 23:00:00");
    EXPECT_EQ(Echoes("EchoAction(Adjusted,3)"), 0);
}

TEST_F(DateCommandTest, TwoRecordsAreSynchronisedEitherWay)
{
    // The remembered offset is that of the record that moved: OK takes the later one back 5
    // minutes 30 seconds, Yes takes the earlier one forward by as much.
    const struct {
        int answer;
        const char* first;
        const char* second;
        Six remembered;
    } cases[] = {
        {QB_ANSWER_OK, "2010:05:05 10:00:00", "2010:05:05 10:00:00", {0, 0, 0, 0, -5, -30}},
        {QB_ANSWER_YES, "2010:05:05 10:05:30", "2010:05:05 10:05:30", {0, 0, 0, 0, 5, 30}},
    };
    for (const auto& c : cases) {
        Dated({"2010:05:05 10:05:30", "2010:05:05 10:00:00"});
        gui->windows.answers = {c.answer};
        RunDialog(QB_ANSWER_CANCEL);
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(gui->windows.Last(),
                  "AskQuestion(Adjust Date,Synchronize to earlier date/time?,11)");
        EXPECT_EQ(DateOf(0), c.first);
        EXPECT_EQ(DateOf(1), c.second);
        EXPECT_EQ(Remembered(), c.remembered);
        EXPECT_EQ(Echoes("EchoAction(Synchronized,1)"), 1);
        main->CloseCatalog();
        // Echoes counts the whole history, so calls of the first row must not be left for the
        // second.
        gui->frame->calls.clear();
    }
    // Cancel goes on to the offset dialog.
    Dated({"2010:05:05 10:05:30", "2010:05:05 10:00:00"});
    gui->windows.answers = {QB_ANSWER_CANCEL};
    RunDialog(QB_ANSWER_OK, {"0", "0", "1", "0", "0", "0"});
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(DateOf(0), "2010:05:06 10:05:30");
}

TEST_F(DateCommandTest, SynchronisingNeedsTwoDifferentLegalDates)
{
    const std::vector<const char*> pairs[] = {
        {"2010:05:05 10:00:00", "2010:05:05 10:00:00"},
        {"2010:05:05 10:00:00", ""},
        {"2010:05:05 10:00:00", "not a date"},
    };
    for (const auto& p : pairs) {
        Dated(p);
        // Starting from ones shows that the zeros below were written by the run and not left over
        // from SetUp.
        Remember({1, 1, 1, 1, 1, 1});
        gui->windows.answers = {QB_ANSWER_OK};
        RunDialog(QB_ANSWER_CANCEL);
        EXPECT_EQ(Remembered(), (Six{0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(DateOf(1), p[1]);
        main->CloseCatalog();
    }
    DateFieldTexts fields;
    EXPECT_FALSE(syncDate(&fields, false));
}

TEST_F(DateCommandTest, DaysOfDifferenceAreSplitWithTheirSign)
{
    Dated({"2010:05:07 12:00:01", "2010:05:05 10:00:00"});
    DateFieldTexts fields;
    ASSERT_TRUE(syncDate(&fields, false));
    // The first record is 180001 seconds ahead; splitting that into 2 days, 2 hours, 0 minutes and
    // 1 second puts the minus on each non-zero part. Years and months stay 0.
    EXPECT_EQ(fields, (DateFieldTexts{"0", "0", "-2", "-2", "0", "-1"}));
}

} // namespace
