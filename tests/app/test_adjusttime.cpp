/*
 * Checks the date adjusting dialog and the two functions that read its six texts, year first. The
 * field checks are tried on tables without a window; the dialog tests then build an AdjustTime,
 * fill it, arrange an answer and call ShowModal, which blocks until the answer ends it. Absolute
 * mode demands a date within ranges, while offset mode takes whatever fits an int. Field order is
 * shared throughout: index 0 is the year, index 5 the second, and bit i of a mask stands for field
 * i.
 */
#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "adjusttime.h"
#include "app/dialogcheck.h"
#include "bv_events.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::PressButton;
using bvtest::WhenShown;

// The expected value is a mask, so one call reports several bad fields together. With "8a" as
// month and an empty day, bits 1 and 2 are set and the result is 6; six bad fields give 0x3f.
TEST(DateFields, CheckTable)
{
    const struct {
        DateFieldTexts texts;
        bool absolute;
        int bad; // bit per field, year first
    } cases[] = {
        {{"2012", "03", "01", "10", "00", "00"}, true, 0},
        {{"1979", "03", "01", "10", "00", "00"}, true, 1 << 0},
        {{"1980", "01", "01", "00", "00", "00"}, true, 0},
        {{"9999", "12", "31", "23", "59", "59"}, true, 0},
        {{"10000", "12", "31", "23", "59", "59"}, true, 1 << 0},
        {{"0", "0", "0", "24", "60", "60"}, true, 0x3f},
        {{"2011", "02", "31", "12", "00", "00"}, true, 0}, // no month lengths
        {{"0", "0", "0", "-30", "75", "0"}, false, 0},      // offsets need numbers only
        {{"10000", "-13", "400", "0", "0", "0"}, false, 0},
        {{"2012", "08", "09", "08", "09", "08"}, true, 0}, // base 10, not octal
        {{"2012", "8a", "", "10", "00", "00"}, true, (1 << 1) | (1 << 2)},
        {{"8a", "", " ", "x", "1.5", "0x10"}, false, 0x3f},
        {{" 2012", "+3", "+01", "10", "00", "00"}, true, 0},
        {{"-0", "+0", "-00", "0", "0", "0"}, false, 0},
        {{"2012 ", "3", "1", "10", "0", "0"}, true, 1 << 0}, // nothing after the digits
        {{"0", "0", "2147483647", "-2147483648", "0", "0"}, false, 0},
        {{"0", "0", "2147483648", "-2147483649", "0", "0"}, false, (1 << 2) | (1 << 3)},
    };
    for (const auto& c : cases) {
        // The 7s only give the array a defined start. This loop compares the mask alone; the
        // parsed numbers are checked after it.
        int values[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(badDateFields(c.texts, c.absolute, values), c.bad)
            << c.texts[0] << " " << c.texts[1] << " " << c.texts[2] << " abs " << c.absolute;
    }
    int values[6];
    // Offset mode also fills the values. Leading zeros stay decimal, so "08" is 8, and a sign or a
    // leading blank is accepted.
    ASSERT_EQ(badDateFields({"2012", "08", "09", "-1", "+5", " 7"}, false, values), 0);
    const int expected[6] = {2012, 8, 9, -1, 5, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
}

TEST(DateFields, ReadBackGivesZeroForGarbage)
{
    // Unlike badDateFields, this reader has no way to report an error: "12abc" gives 0, not 12,
    // and a number too large for int gives 0 as well. The lowest int is written as -2147483647 - 1
    // because 2147483648 by itself does not fit an int.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0}, {"x", 0}, {"08", 8}, {"-1", -1}, {"12abc", 0},
                 {"99999999999", 0}, {"-2147483648", -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(dateFieldOrZero(c.text), c.value) << c.text;
}

class AdjustTimeTest : public bvtest::DialogTest {
protected:
    // A dialog filled as the date command fills it.
    AdjustTime* Make(bool absolute, const char* const fields[6])
    {
        // The dialog is made on the heap and outlives ShowModal, so a test can still read its
        // fields after the answer; the tests that show it through ShowModal then call Destroy.
        AdjustTime* dialog = new AdjustTime(frame, absolute);
        // The constructor leaves "Date" in one label and nothing in the other, so whoever makes
        // the dialog has to set both texts to suit the mode.
        dialog->dateLabel->SetLabel(absolute ? "May 5 2010 10:00:00" : "3 records selected");
        dialog->modeLabel->SetLabel(absolute ? "Set to:" : "Adjust by:");
        for (int i = 0; i < 6; ++i)
            dialog->setField(i, fields[i]);
        return dialog;
    }
};

const char* const may5[6] = {"2010", "05", "05", "10", "00", "00"};

TEST_F(AdjustTimeTest, MadeAsTheDateCommandMakesIt)
{
    AdjustTime* dialog = new AdjustTime(frame, false);
    EXPECT_EQ(dialog->GetId(), ID_ADJUSTTIME);
    EXPECT_EQ(dialog->GetTitle(), "Adjust Time");
    EXPECT_FALSE(dialog->absoluteDate);
    EXPECT_EQ(dialog->dateLabel->GetLabel(), "Date");
    EXPECT_TRUE(dialog->modeLabel->GetLabel().empty());
    const struct {
        wxComboBox* combo;
        unsigned count;
        const char* first;
        const char* last;
    } lists[] = {{dialog->monthCombo, 12, "01", "12"}, {dialog->dayCombo, 31, "01", "31"},
                 {dialog->hourCombo, 24, "00", "23"},  {dialog->minuteCombo, 60, "00", "59"},
                 {dialog->secondCombo, 60, "00", "59"}};
    // The count is asserted before the last entry is read, since count - 1 is a valid index only
    // if the list has that length. The lists are filled but no value is chosen yet.
    for (const auto& l : lists) {
        ASSERT_EQ(l.combo->GetCount(), l.count);
        EXPECT_EQ(l.combo->GetString(0), l.first);
        EXPECT_EQ(l.combo->GetString(l.count - 1), l.last);
        EXPECT_TRUE(l.combo->GetValue().empty());
    }
    EXPECT_TRUE(dialog->yearText->GetValue().empty());
    EXPECT_EQ(ID_ADJUSTTIME_SECOND, dialog->secondCombo->GetId());
    dialog->Destroy();
    // A default constructed dialog has no controls, so its pointers are null until it is created;
    // the mode starts as absolute.
    AdjustTime two;
    EXPECT_TRUE(two.absoluteDate);
    EXPECT_EQ(two.yearText, nullptr);
}

// 1979 is refused: the dialog stays, "Year" turns red and the mode label
// says why; 1980 then closes it, the label staying red.
TEST_F(AdjustTimeTest, Year1979RefusedThen1980Taken)
{
    AdjustTime* dialog = Make(true, may5);
    dialog->setField(0, "1979");
    int oks = 0;
    // The answer must be set up before ShowModal, which does not return until the dialog ends. It
    // runs inside that modal loop and makes both attempts in one go.
    WhenShown run([&oks](wxDialog* d) {
        AdjustTime* at = static_cast<AdjustTime*>(d);
        bvtest::ClickOn(d->FindWindow(wxID_OK));
        ++oks;
        EXPECT_TRUE(d->IsModal()) << "1979 closed the dialog";
        EXPECT_EQ(at->modeLabel->GetLabel(), "Illegal date value");
        EXPECT_EQ(at->modeLabel->GetForegroundColour(), *wxRED);
        EXPECT_EQ(at->yearLabel->GetForegroundColour(), *wxRED);
        EXPECT_NE(at->monthLabel->GetForegroundColour(), *wxRED);
        bvtest::ShotNotBlank(d, "adjusttime_refused");
        bvtest::ClickOn(at->yearText);
        // Simulated typing goes to the control with the focus. The click gives the year that focus
        // and the selection makes "1980" replace "1979" instead of adding to it.
        at->yearText->SelectAll();
        wxUIActionSimulator sim;
        sim.Text("1980");
        // The typed keys arrive as events, so they must be handled before OK reads the field.
        bvtest::Yield(5);
        bvtest::ClickOn(d->FindWindow(wxID_OK));
        ++oks;
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    // Two counted clicks prove that the callback ran to its end and that the first OK was the one
    // refused.
    EXPECT_EQ(oks, 2);
    EXPECT_EQ(dialog->fieldTexts()[0], "1980");
    EXPECT_EQ(dialog->yearLabel->GetForegroundColour(), *wxRED);
    dialog->Destroy();
}

// OK closes the dialog only when badDateFields would find nothing wrong. The red mask uses the
// same bits: 0x6 is month and day, 0x8 is the hour.
TEST_F(AdjustTimeTest, OkAnswersByMode)
{
    const struct {
        const char* name;
        bool absolute;
        const char* fields[6];
        bool closes;
        int red; // labels turned red
    } cases[] = {
        {"February 31", true, {"2011", "02", "31", "12", "00", "00"}, true, 0},
        {"offset out of date ranges", false, {"00", "00", "00", "-30", "75", "00"}, true, 0},
        {"leading zeros", true, {"2012", "08", "09", "08", "09", "08"}, true, 0},
        {"offset not a number", false, {"00", "8a", "", "00", "00", "00"}, false, 0x6},
        {"hour 24", true, {"2012", "01", "01", "24", "00", "00"}, false, 0x8},
    };
    for (const auto& c : cases) {
        AdjustTime* dialog = Make(c.absolute, c.fields);
        WhenShown run([](wxDialog* d) {
            PressButton(d, wxID_OK);
            // A refused OK leaves the dialog modal. Without this Cancel ShowModal would never
            // return and the test would hang; it also makes wxID_CANCEL the sign of a refusal.
            if (d->IsModal())
                PressButton(d, wxID_CANCEL);
        });
        EXPECT_EQ(dialog->ShowModal(), c.closes ? wxID_OK : wxID_CANCEL) << c.name;
        wxStaticText* labels[6] = {dialog->yearLabel, dialog->monthLabel,  dialog->dayLabel,
                                   dialog->hourLabel, dialog->minuteLabel, dialog->secondLabel};
        // The shift binds tighter than the and, so this takes bit i of the mask. For 0x6, field 0
        // gives 0 and field 1 gives 3 & 1, which is 1.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(labels[i]->GetForegroundColour() == *wxRED, (c.red >> i & 1) != 0)
                << c.name << " field " << i;
        dialog->Destroy();
    }
}

TEST_F(AdjustTimeTest, CloseBoxCancelsAndTheFieldsStayReadable)
{
    AdjustTime* dialog = Make(false, may5);
    WhenShown run([](wxDialog* d) {
        static_cast<AdjustTime*>(d)->hourCombo->SetValue("-1");
        d->Close();
    });
    // The result goes into the global answer first, because cancelResponse takes no argument.
    gConfirmResponse = dialog->ShowModal();
    EXPECT_TRUE(cancelResponse());
    // Index 3 is the hour, changed just before the close; cancelling does not put the old text
    // back.
    EXPECT_EQ(dateFieldOrZero(dialog->fieldTexts()[3]), -1);
    dialog->Destroy();
}

// The date command shows the dialog and reads its fields whatever the
// answer; here answered without showing it.
TEST_F(AdjustTimeTest, AnsweredWithoutShowing)
{
    AdjustTime* dialog = Make(false, may5);
    // The testing hook catches ShowModal and hands back the cancel result itself, so no modal loop
    // runs and the fields keep what Make put in.
    wxTEST_DIALOG(gConfirmResponse = dialog->ShowModal(),
                  wxExpectDismissableModal<AdjustTime>(wxID_CANCEL).Describe("offset dialog"));
    EXPECT_TRUE(cancelResponse());
    EXPECT_EQ(dialog->fieldTexts()[0], "2010");
    dialog->Destroy();
}

TEST_F(AdjustTimeTest, LooksWholeInBothModes)
{
    for (bool absolute : {true, false}) {
        const char* const offset[6] = {"00", "00", "01", "-1", "00", "00"};
        AdjustTime* dialog = Make(absolute, absolute ? may5 : offset);
        EXPECT_EQ(dialog->modeLabel->GetLabel(), absolute ? "Set to:" : "Adjust by:");
        const char* names[6] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
        wxStaticText* labels[6] = {dialog->yearLabel, dialog->monthLabel,  dialog->dayLabel,
                                   dialog->hourLabel, dialog->minuteLabel, dialog->secondLabel};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(labels[i]->GetLabel(), names[i]);
        EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetLabel(), "&OK");
        EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "&Cancel");
        // Each mode has its own picture name, so the second pass does not overwrite the first.
        bvtest::CheckLooks(dialog, absolute ? "adjusttime_set" : "adjusttime_adjust");
    }
}

} // namespace
