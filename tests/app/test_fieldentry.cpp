/*
 * Drives the dialog that asks for the value of a field, with an optional Remove toggle, and checks
 * what reaches the caller. Ask blocks while the dialog is open, so each test first sets up a
 * WhenShown action or a modal expectation that will answer it. The outcome is then read from three
 * places: Ask's return value, the fixture's value and remove members, and the global
 * gConfirmResponse. Two plain tests cover the answer object without a window, and the last one
 * checks the dialog's looks.
 */
#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "fieldentry.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::PressButton;
using bvtest::WhenShown;

// A removal needs both conditions: a toggle pressed while hidden, as in the third row, does not
// count.
TEST(FieldEntryAnswer, RemoveOnlyWhenShownAndPressed)
{
    const struct {
        bool shown, pressed, reset;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false},
                 {false, false, false}};
    for (const auto& c : cases) {
        FieldEntryAnswer answer;
        answer.set_removable(c.shown);
        EXPECT_EQ(answer.reset_field(c.pressed), c.reset) << c.shown << c.pressed;
    }
}

TEST(FieldEntryAnswer, ValueIsEmptyUntilConfirmed)
{
    FieldEntryAnswer answer;
    EXPECT_TRUE(answer.field_value().empty());
    answer.confirm("Rome");
    EXPECT_EQ(answer.field_value(), "Rome");
}

// Holds the suggestions and receives the answers, so a test only has to say how the dialog is
// answered.
class FieldEntryTest : public bvtest::DialogTest {
protected:
    void SetUp() override
    {
        bvtest::DialogTest::SetUp();
        // The suggestions are deliberately out of order, which lets a later test see that the
        // dialog sorts them. "Rome" is not among them, so the default need not be a suggestion.
        choices.Add("beach");
        choices.Add("Alps");
        choices.Add("city");
    }
    // Asks with the choices above and the default "Rome".
    bool Ask(bool removable)
    {
        // This marker shows whether the call wrote a value: it must survive a cancelled question
        // and be replaced by a confirmed one.
        value = "unchanged";
        remove = false;
        return askFieldValue(frame, "Subject", "Set Subject", &choices, "Rome", removable, &value,
                             &remove);
    }
    wxArrayString choices;
    wxString value;
    bool remove = false;
};

FieldEntry* AsFieldEntry(wxDialog* dialog)
{
    // The cast gives null for any other kind of dialog, which is recorded as a failure.
    FieldEntry* entry = dynamic_cast<FieldEntry*>(dialog);
    EXPECT_NE(entry, nullptr);
    return entry;
}

TEST_F(FieldEntryTest, OkWithUntouchedBoxGivesTheDefault)
{
    // The action must exist before Ask is called, since Ask does not return until the dialog is
    // answered.
    WhenShown run([](wxDialog* d) { PressButton(d, wxID_OK); });
    ASSERT_TRUE(Ask(true));
    EXPECT_EQ(run.shown, 1);
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(value, "Rome");
    EXPECT_FALSE(remove);
}

TEST_F(FieldEntryTest, TypedTextAndEnterAnswerLikeOk)
{
    WhenShown run([](wxDialog* d) {
        FieldEntry* entry = AsFieldEntry(d);
        // The click gives the box the keyboard focus, and selecting all makes the typed text
        // replace "Rome".
        bvtest::ClickOn(entry->valueBox());
        entry->valueBox()->SelectAll();
        wxUIActionSimulator sim;
        sim.Text("Lake Como");
        bvtest::Yield(5);
        // Return has to close the dialog just as the OK button does, otherwise Ask would not come
        // back with the text.
        sim.Char(WXK_RETURN);
        bvtest::Yield(5);
    });
    ASSERT_TRUE(Ask(false));
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(value, "Lake Como");
    EXPECT_FALSE(remove);
}

TEST_F(FieldEntryTest, RemovePressedComesWithTheText)
{
    WhenShown run([](wxDialog* d) {
        FieldEntry* entry = AsFieldEntry(d);
        // A failed ASSERT leaves only this lambda, not the whole test.
        ASSERT_TRUE(entry->removeToggle()->IsShown());
        bvtest::ClickOn(entry->removeToggle());
        EXPECT_TRUE(entry->removeToggle()->GetValue());
        // The text is changed after the toggle is pressed, to show that a removal still carries
        // the value with it.
        entry->valueBox()->SetValue("beach");
        PressButton(d, wxID_OK);
    });
    ASSERT_TRUE(Ask(true));
    EXPECT_EQ(value, "beach");
    EXPECT_TRUE(remove);
}

TEST_F(FieldEntryTest, HiddenRemoveIsNeverAsked)
{
    WhenShown run([](wxDialog* d) {
        FieldEntry* entry = AsFieldEntry(d);
        EXPECT_FALSE(entry->removeToggle()->IsShown());
        // A user cannot reach the hidden toggle, so it is pressed from code. The answer must still
        // be false, as in the hidden rows of the table above.
        entry->removeToggle()->SetValue(true);
        PressButton(d, wxID_OK);
    });
    ASSERT_TRUE(Ask(false));
    EXPECT_FALSE(remove);
}

TEST_F(FieldEntryTest, CloseBoxAndCancelAnswerCancel)
{
    // Lambdas without captures convert to plain function pointers, so both ways of closing fit one
    // table.
    const struct {
        const char* how;
        void (*act)(wxDialog*);
    } cases[] = {{"close box", [](wxDialog* d) { d->Close(); }},
                 {"Cancel", [](wxDialog* d) { PressButton(d, wxID_CANCEL); }}};
    for (const auto& c : cases) {
        WhenShown run([&c](wxDialog* d) {
            // Text is entered first, so the checks below prove that cancelling discards it and
            // leaves the caller's value alone.
            AsFieldEntry(d)->valueBox()->SetValue("typed");
            c.act(d);
        });
        EXPECT_FALSE(Ask(true)) << c.how;
        EXPECT_EQ(gConfirmResponse, wxID_CANCEL) << c.how;
        EXPECT_EQ(value, "unchanged") << c.how;
    }
}

// The question as the Set commands put it, without showing it.
class ExpectSetSubject : public wxExpectModalBase<FieldEntry, ExpectSetSubject> {
public:
protected:
    int OnInvoked(FieldEntry* dialog) const override
    {
        EXPECT_EQ(dialog->GetId(), ID_FIELDENTRY);
        EXPECT_EQ(dialog->GetTitle(), "Subject");
        EXPECT_EQ(dialog->prompt()->GetLabel(), "Set Subject");
        EXPECT_EQ(dialog->valueBox()->GetValue(), "Rome");
        wxComboBox* box = dialog->valueBox();
        EXPECT_EQ(box->GetCount(), 3u);
        // Compares neighbours without regard to case, starting at 1 so that i - 1 is valid. The
        // comparison is strict, so a duplicate would fail as well.
        for (unsigned i = 1; i < box->GetCount(); ++i)
            EXPECT_LT(box->GetString(i - 1).CmpNoCase(box->GetString(i)), 0)
                << "suggestions not sorted at " << i;
        EXPECT_EQ(box->GetString(0), "Alps");
        EXPECT_GE(dialog->GetSize().x, 300);
        return wxID_CANCEL;
    }
};

TEST_F(FieldEntryTest, SetUpAsAskedWithSortedSuggestions)
{
    // Starts as true so that the false checked below can only come from Ask.
    bool asked = true;
    wxTEST_DIALOG(asked = Ask(true), ExpectSetSubject());
    EXPECT_FALSE(asked);
    EXPECT_EQ(gConfirmResponse, wxID_CANCEL);
}

TEST_F(FieldEntryTest, LooksWholeWithAndWithoutRemove)
{
    for (bool removable : {true, false}) {
        // The dialog is built directly, not through askFieldValue, so it can be examined without a
        // modal loop. The height of -1 leaves that dimension to the default.
        FieldEntry* dialog = new FieldEntry(frame, ID_FIELDENTRY, "Keyword", wxDefaultPosition,
                                            wxSize(300, -1));
        dialog->setup("Set Keyword", &choices, "beach", removable);
        // The lookup goes by id and must find the Remove toggle even in the round where it is not
        // offered.
        EXPECT_EQ(dialog->FindWindow(wxID_REMOVE)->GetLabel(), "Remove");
        EXPECT_EQ(dialog->FindWindow(wxID_OK)->GetLabel(), "&OK");
        EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "&Cancel");
        // Each variant has its own name, so the two rounds are kept apart.
        bvtest::CheckLooks(dialog, removable ? "fieldentry_remove" : "fieldentry");
    }
}

} // namespace
