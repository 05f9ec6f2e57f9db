/*
 * Runs the caption dialog in its modal loop and checks the answer text, the return value and
 * gConfirmResponse afterwards. A modal call blocks, so a WhenShown object holding the steps is
 * created first, and its function then acts on the open dialog and ends it. One test answers
 * through wxTEST_DIALOG instead, and the layout tests also measure a dialog right after setup.
 */
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "bv_events.h"
#include "support/wxtestapp.h"
#include "textentry.h"

namespace {

using bvtest::PressButton;
using bvtest::WhenShown;

class TextEntryTest : public bvtest::DialogTest {
protected:
    bool Ask(const wxString& text)
    {
        // The preset tells an answer that was not written from one saved as empty text.
        answer = "unchanged";
        return askText(frame, "Caption", "Enter caption in album '100% Fun'", text, &answer);
    }
    wxString answer;
};

TextEntry* AsTextEntry(wxDialog* dialog)
{
    TextEntry* entry = dynamic_cast<TextEntry*>(dialog);
    // EXPECT_NE, because the fatal ASSERT_NE cannot be used in a function that returns a value.
    EXPECT_NE(entry, nullptr);
    return entry;
}

// The first keys typed replace the selected initial text; a line break
// typed is kept.
TEST_F(TextEntryTest, TypedCaptionWithLineBreakIsSaved)
{
    WhenShown run([](wxDialog* d) {
        TextEntry* entry = AsTextEntry(d);
        long from = -1, to = -1;
        entry->textBox()->GetSelection(&from, &to);
        // The whole initial text must be selected, 0 to 11 for "old caption", or the typed keys
        // would join it instead of replacing it.
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, entry->textBox()->GetLastPosition());
        entry->textBox()->SetFocus();
        // Simulated keys go to the focused window, so the focus change is handled first. The later
        // Yield likewise lets the keys arrive before Save is clicked.
        bvtest::Yield(3);
        wxUIActionSimulator sim;
        sim.Text("Sunset");
        sim.Char(WXK_RETURN);
        sim.Text("over the bay");
        bvtest::Yield(5);
        bvtest::ClickOn(d->FindWindow(wxID_SAVE));
    });
    ASSERT_TRUE(Ask("old caption"));
    EXPECT_EQ(gConfirmResponse, wxID_OK);
    EXPECT_EQ(answer, "Sunset\nover the bay");
}

TEST_F(TextEntryTest, SaveAndCancelAnswers)
{
    const struct {
        const char* name;
        const char* initial;
        const char* typed; // replaces the box's text; null: untouched
        int button;
        bool saved;
        const char* answer;
    } cases[] = {
        {"untouched", "two\nlines", nullptr, wxID_SAVE, true, "two\nlines"},
        {"emptied", "old", "", wxID_SAVE, true, ""},
        {"cancelled", "old", "new", wxID_CANCEL, false, "unchanged"},
    };
    for (const auto& c : cases) {
        WhenShown run([&c](wxDialog* d) {
            // Null skips the edit, while "" really empties the box, so the first two rows differ.
            if (c.typed)
                AsTextEntry(d)->textBox()->SetValue(c.typed);
            PressButton(d, c.button);
        });
        EXPECT_EQ(Ask(c.initial), c.saved) << c.name;
        EXPECT_EQ(gConfirmResponse, c.saved ? wxID_OK : wxID_CANCEL) << c.name;
        // The cancelled row expects the value preset by Ask, neither "old" nor "new".
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

TEST_F(TextEntryTest, CancelLeavesTheStoredTextEmpty)
{
    TextEntry* dialog = new TextEntry(frame, ID_TEXTENTRY, "Caption");
    dialog->setup("Enter caption", "kept?");
    WhenShown run([](wxDialog* d) {
        AsTextEntry(d)->textBox()->SetValue("typed");
        // Closing the window without a button must count as Cancel.
        d->Close();
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(dialog->text_value().empty());
    // The dialog has to outlive ShowModal so that text_value can be read, hence the explicit
    // Destroy at the end.
    dialog->Destroy();
}

// The percent sign of an album name is shown as typed.
class ExpectCaptionQuestion : public wxExpectModalBase<TextEntry, ExpectCaptionQuestion> {
protected:
    // Called in place of showing the dialog modally; the returned id becomes the result of
    // ShowModal.
    int OnInvoked(TextEntry* dialog) const override
    {
        EXPECT_EQ(dialog->GetId(), ID_TEXTENTRY);
        EXPECT_EQ(dialog->GetTitle(), "Caption");
        EXPECT_EQ(dialog->prompt()->GetLabel(), "Enter caption in album '100% Fun'");
        EXPECT_EQ(dialog->textBox()->GetValue(), "a caption");
        EXPECT_EQ(dialog->FindWindow(wxID_SAVE)->GetLabel(), "&Save");
        EXPECT_EQ(dialog->FindWindow(wxID_CANCEL)->GetLabel(), "&Cancel");
        return wxID_CANCEL;
    }
};

TEST_F(TextEntryTest, QuestionSetUpAsAsked)
{
    // Starts true so that the check below fails unless Ask ran and returned false.
    bool saved = true;
    wxTEST_DIALOG(saved = Ask("a caption"), ExpectCaptionQuestion());
    EXPECT_FALSE(saved);
    EXPECT_EQ(answer, "unchanged");
}

TEST_F(TextEntryTest, LooksWhole)
{
    TextEntry* dialog = new TextEntry(frame, ID_TEXTENTRY, "Caption", wxDefaultPosition,
                                      wxSize(300, -1));
    dialog->setup("Enter caption in album 'A rather long album name, 2012'", "Line one\nLine two");
    EXPECT_GE(dialog->GetSize().x, 300);
    bvtest::CheckLooks(dialog, "textentry");
}

// The width asked for is the least width: a short prompt keeps it, and
// the controls still fit the dialog.
TEST_F(TextEntryTest, ShortPromptKeepsTheWidthAskedFor)
{
    int shownWidth = 0;
    // The width is read while the dialog is up, since askText hands back only the answer. The
    // initial 0 fails the check if this function does not run.
    WhenShown run([&shownWidth](wxDialog* d) {
        shownWidth = d->GetSize().x;
        PressButton(d, wxID_CANCEL);
    });
    EXPECT_FALSE(askText(frame, "Caption", "Caption:", "x", &answer));
    EXPECT_GE(shownWidth, 300);

    TextEntry* dialog = new TextEntry(frame, ID_TEXTENTRY, "Caption", wxDefaultPosition,
                                      wxSize(300, -1));
    dialog->setup("Caption:", "x");
    EXPECT_GE(dialog->GetSize().x, 300);
    // The sizer lays out the client area, so its minimum is compared with the client size and not
    // with the outer size, which includes the window frame.
    EXPECT_GE(dialog->GetClientSize().x, dialog->GetSizer()->GetMinSize().x);
    EXPECT_GE(dialog->GetClientSize().y, dialog->GetSizer()->GetMinSize().y);
    bvtest::CheckLooks(dialog, "textentry_short");
}

} // namespace
