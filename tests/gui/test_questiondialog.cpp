// The question box as a person answers it: each shown button's answer by
// a click, Escape typed on the shown box and the close box, over every
// mask of shown buttons; relabelled and hidden buttons, the icon, the
// focus setters, its ids and a screenshot of a box with a long label.

#include <string>

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "app/dialogcheck.h"
#include "guiops.h"
#include "questiondialog.h"
#include "support/wxtestapp.h"

namespace {

using bvtest::DialogTest;
using bvtest::Yield;

// This must differ from every QB_ANSWER value, or a box that nobody answered would pass for an
// answered one.
const int kStillOpen = 4242;
// kBits and kAnswers run in parallel: the button at index i must end the box with the answer at
// index i, so a change of order in one needs the same change in the other.
const int kBits[4] = {QB_OK, QB_YES, QB_NO, QB_CANCEL};
const int kAnswers[4] = {QB_ANSWER_OK, QB_ANSWER_YES, QB_ANSWER_NO, QB_ANSWER_CANCEL};

class QuestionTest : public DialogTest {
protected:
    // The box is created on the heap and not shown. A label argument counts only when its bit is
    // set in custom, and the caller has to Destroy the box.
    QuestionDialog* Make(int shown, int custom = 0, const wxString& ok = "",
                         const wxString& yes = "", const wxString& no = "",
                         const wxString& cancel = "", const wxString& icon = "wxART_QUESTION")
    {
        return new QuestionDialog(frame, "Question", "Delete the files too?", icon, shown, custom,
                                  ok, yes, no, cancel);
    }
    // Shows the box modally, lets act answer it, and returns the answer;
    // a box act leaves open answers kStillOpen.
    int Answer(int shown, std::function<void(QuestionDialog*)> act)
    {
        // The action is queued before ShowModal, since ShowModal blocks; the queued call then runs
        // inside the box's own modal loop. The lambda copies the pointer and the action, so it
        // does not depend on this function's locals.
        QuestionDialog* box = Make(shown);
        box->CallAfter([box, act] {
            act(box);
            // Clicks and keys made by act arrive as events, so they must be processed before the
            // box is asked whether it is still modal.
            Yield(5);
            // Without this ending, a box that ignored the action would keep ShowModal from
            // returning and the test would hang.
            if (box->IsModal())
                box->EndModal(kStillOpen);
        });
        const int answer = box->ShowModal();
        // Destroy on a dialog puts the deletion off, and the Yield gives it the chance to happen
        // before the next box appears.
        box->Destroy();
        Yield();
        return answer;
    }
};

// Types Escape with the pointer over the box: without a window manager
// the keyboard follows the pointer.
void TypeEscape(QuestionDialog* box)
{
    wxUIActionSimulator sim;
    const wxRect r = box->messageControl()->GetScreenRect();
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    // The pointer's move has to be processed first, or the key could go to whatever window had the
    // keyboard before.
    Yield(3);
    sim.Char(WXK_ESCAPE);
}

// The Escape key and the close box, by the buttons shown.
int EscapeAnswer(int shown)
{
    // Cancel is asked before OK, so a box with both answers Cancel. With just Yes and No shown,
    // Escape has no neutral answer and the box stays open.
    if (shown & QB_CANCEL)
        return QB_ANSWER_CANCEL;
    if (shown & QB_OK)
        return QB_ANSWER_OK;
    return kStillOpen;
}

// Unlike Escape, the close box always ends the dialog: for Yes and No alone, Escape gives
// kStillOpen but closing gives QB_ANSWER_CANCEL.
int CloseAnswer(int shown)
{
    const int escape = EscapeAnswer(shown);
    return escape == kStillOpen ? QB_ANSWER_CANCEL : escape;
}

TEST_F(QuestionTest, EveryShownMaskAnswersByButtonEscapeAndCloseBox)
{
    // Counting to 15 covers every combination as long as the four button bits are the lowest four.
    // Mask 0 has no button to click, yet Escape must leave it open and the close box must answer
    // Cancel.
    for (int shown = 0; shown < 16; ++shown) {
        SCOPED_TRACE("shown mask " + std::to_string(shown));
        for (int i = 0; i < 4; ++i) {
            if (!(shown & kBits[i]))
                continue;
            // The copy is what the lambda captures, so the button it clicks does not depend on the
            // loop variable.
            const int bit = kBits[i];
            EXPECT_EQ(Answer(shown, [bit](QuestionDialog* q) { bvtest::ClickOn(q->button(bit)); }),
                      kAnswers[i])
                << "button " << bit;
        }
        EXPECT_EQ(Answer(shown,
                         TypeEscape),
                  EscapeAnswer(shown))
            << "Escape";
        EXPECT_EQ(Answer(shown, [](QuestionDialog* q) { q->Close(); }), CloseAnswer(shown))
            << "close box";
    }
}

TEST_F(QuestionTest, EscapeSkipsADisabledCancel)
{
    // With Cancel enabled this same mask answers Cancel, as EscapeAnswer has it. Disabling the
    // button moves Escape on to OK, so being shown is not enough.
    EXPECT_EQ(Answer(QB_OK | QB_CANCEL,
                     [](QuestionDialog* q) {
                         q->button(QB_CANCEL)->Disable();
                         TypeEscape(q);
                     }),
              QB_ANSWER_OK);
}

TEST_F(QuestionTest, ShownButtonsAndTheirLabels)
{
    // Cancel relabelled and shown, Yes relabelled but hidden, OK's label
    // passed without its bit and ignored.
    QuestionDialog* box = Make(QB_OK | QB_NO | QB_CANCEL, QB_YES | QB_CANCEL, "Ignored", "Later",
                               "", "Adjust", "");
    // Shown without a modal loop, the box leaves control with the test, which can then read its
    // controls directly.
    box->Show();
    Yield();
    struct Row {
        int bit;
        bool shown;
        const char* label;
    };
    // "Later" is expected although Yes is hidden, because its custom bit is set: relabelling and
    // showing are independent. No has no custom bit and keeps its default label, mnemonic
    // included.
    const Row rows[] = {
        {QB_OK, true, "OK"},
        {QB_YES, false, "Later"},
        {QB_NO, true, "&No"},
        {QB_CANCEL, true, "Adjust"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(box->button(r.bit)->IsShown(), r.shown) << r.label;
        EXPECT_EQ(box->button(r.bit)->GetLabel(), r.label);
    }
    EXPECT_FALSE(box->iconControl()->IsShown()) << "empty icon name";
    EXPECT_EQ(box->messageControl()->GetLabel(), "Delete the files too?");
    bvtest::ExpectWholeAndApart(box);
    box->Destroy();
    Yield();
}

TEST_F(QuestionTest, IdsIconAndCreationByName)
{
    QuestionDialog* box = Make(QB_OK);
    EXPECT_EQ(box->GetId(), ID_QUESTIONDIALOG);
    EXPECT_EQ(box->messageControl()->GetId(), ID_QUESTION_TEXT);
    EXPECT_EQ(box->iconControl()->GetId(), wxID_STATIC);
    EXPECT_TRUE(box->iconControl()->IsShown());
    EXPECT_TRUE(box->iconControl()->GetBitmap().IsOk());
    EXPECT_EQ(box->iconControl()->GetBitmap().GetWidth(), 16);
    EXPECT_TRUE(box->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_TRUE(box->HasFlag(wxCLOSE_BOX));
    box->Destroy();

    // Creation by name goes through wxWidgets' run-time class information and runs the default
    // constructor only. No window has been created for the object, so a plain delete is right here
    // where the other boxes use Destroy.
    wxObject* byName = wxCreateDynamicObject("QuestionDialog");
    ASSERT_NE(byName, nullptr);
    EXPECT_NE(wxDynamicCast(byName, QuestionDialog), nullptr);
    delete byName;
    Yield();
}

TEST_F(QuestionTest, FocusSetters)
{
    QuestionDialog* box = Make(QB_OK | QB_YES | QB_NO | QB_CANCEL);
    box->Show();
    Yield();
    // Each setter names a different button from the one before it, so the focus has to move for a
    // row to pass. The last row leaves it on Yes, which gives setNoFocus a button to take it from.
    const struct {
        void (QuestionDialog::*set)();
        int bit;
    } rows[] = {
        {&QuestionDialog::setFocusCancel, QB_CANCEL},
        {&QuestionDialog::setFocusOK, QB_OK},
        {&QuestionDialog::setFocusNo, QB_NO},
        {&QuestionDialog::setFocusYes, QB_YES},
    };
    for (const auto& r : rows) {
        (box->*r.set)();
        // Focus changes are handled through events, so FindFocus is asked only after they have
        // been processed.
        Yield();
        EXPECT_EQ(wxWindow::FindFocus(), box->button(r.bit)) << r.bit;
    }
    box->setNoFocus();
    Yield();
    for (int bit : kBits)
        EXPECT_NE(wxWindow::FindFocus(), box->button(bit)) << "no button holds it";
    box->Destroy();
    Yield();
}

TEST_F(QuestionTest, LongLabelWidensTheBox)
{
    QuestionDialog* plain = Make(QB_OK | QB_YES | QB_CANCEL);
    QuestionDialog* wide = Make(QB_OK | QB_YES | QB_CANCEL, QB_YES, "",
                                "Synchronise both records to the later of the two dates");
    // The sizes are compared before either box is shown, so the constructor must already have
    // fitted the box to its labels. The margin of 100 pixels keeps small differences in font or
    // border from passing as widening.
    EXPECT_GT(wide->GetSize().x, plain->GetSize().x + 100);
    plain->Destroy();
    wide->Show();
    Yield(10);
    bvtest::ExpectWholeAndApart(wide);
    bvtest::ShotNotBlank(wide, "question_long_label");
    wide->Destroy();
    Yield();
}

// The Exit question of an unwritten shadow catalog, with a long home
// folder: wrapped into lines, the box and its buttons fit on the screen.
TEST_F(QuestionTest, LongQuestionIsWrappedAndItsButtonsStayOnTheScreen)
{
    const wxString shadow = "/home/a-person-with-a-long-name/.brevantoria/Caches/Brevantoria.qvc";
    const wxString message =
        "Changes to the shadow catalog '" + shadow +
        "' (changes to pictures in no catalog) could not be written: Cannot write database "
        "block: No space left on device\n\nFree space, then try again, or leave without them?";
    // The entries stand in the order OK, Yes, No, Cancel. Only Yes and No have their custom bits
    // set below, so the empty string for Cancel does not replace its default label.
    const wxString labels[4] = {"", "Try Again", "Leave Without Them", ""};
    QuestionDialog* box = new QuestionDialog(frame, "Unwritten Changes", message, "wxART_WARNING",
                                             QB_YES | QB_NO | QB_CANCEL, QB_YES | QB_NO, "",
                                             labels[1], labels[2], "");
    box->Show();
    Yield(10);
    const wxRect screen = wxDisplay(box).GetClientArea();
    // The limit is relative to the display: a client area 1200 pixels wide allows a box of up to
    // 800.
    EXPECT_LE(box->GetSize().x, screen.GetWidth() * 2 / 3) << box->GetSize().x;
    EXPECT_EQ(box->message(), message) << "the message kept as given";
    // The message brings two line breaks of its own, so the label needs at least three to count as
    // wrapped. message() must still return the unwrapped text, which callers and tests compare.
    EXPECT_GT(box->messageControl()->GetLabel().Freq('\n'), message.Freq('\n')) << "wrapped";
    for (int bit : {QB_YES, QB_NO, QB_CANCEL})
        EXPECT_TRUE(screen.Contains(box->button(bit)->GetScreenRect())) << bit;
    bvtest::ExpectWholeAndApart(box);
    bvtest::ShotNotBlank(box, "question_wrapped");
    box->Destroy();
    Yield();
}

TEST_F(QuestionTest, CallersAnswerUnderTheTestHook)
{
    const wxString labels[4] = {"", "Later", "", ""};
    // The hook stands in for the person and returns wxID_YES from the modal call, so the test
    // shows that ShowQuestion hands its caller QB_ANSWER_YES for it.
    wxTEST_DIALOG(EXPECT_EQ(ShowQuestion(frame, "Date", "Which date?", "wxART_QUESTION",
                                         QB_OK | QB_YES | QB_CANCEL, QB_YES, labels),
                            QB_ANSWER_YES),
                  wxExpectDismissableModal<QuestionDialog>(wxID_YES));
}

} // namespace
