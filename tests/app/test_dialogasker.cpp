// The line question as the user sees it: the commands put it through the
// asking interface, whose recording double the command tests answer.

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "guiops.h"
#include "support/dialogdoubles.h"
#include "support/wxtestapp.h"

namespace {

bool HasText(wxWindow* window, const wxString& text)
{
    for (wxWindow* child : window->GetChildren()) {
        wxStaticText* label = dynamic_cast<wxStaticText*>(child);
        if ((label && label->GetLabel() == text) || HasText(child, text))
            return true;
    }
    return false;
}

class AnswerLine : public wxExpectModalBase<wxTextEntryDialog, AnswerLine> {
public:
    AnswerLine(const char* typed, int button) : typed(typed), button(button) {}

protected:
    int OnInvoked(wxTextEntryDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), "Density");
        EXPECT_TRUE(HasText(dialog, "Enter output print density (pixels per inch)"));
        EXPECT_EQ(dialog->GetValue(), "300.0");
        // No main frame is shown: the question stands on its own.
        EXPECT_EQ(dialog->GetParent(), nullptr);
        dialog->SetValue(typed);
        return button;
    }

private:
    wxString typed;
    int button;
};

class DialogAskerTest : public bvtest::WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        dialogs = new bvtest::DialogDoubles;
    }
    void TearDown() override
    {
        delete dialogs;
        WxTest::TearDown();
    }
    int Ask(const char* typed, int button, wxString* answer)
    {
        int id = 0;
        wxTEST_DIALOG(id = asker().AskLine("Density", "Enter output print density (pixels per inch)",
                                           "300.0", answer),
                      AnswerLine(typed, button));
        return id;
    }
    bvtest::DialogDoubles* dialogs = nullptr;
};

TEST_F(DialogAskerTest, LineQuestionShowsTitlePromptAndOfferedText)
{
    wxString answer = "unchanged";
    EXPECT_EQ(Ask("72", wxID_OK, &answer), QB_ANSWER_OK);
    EXPECT_EQ(answer, "72");
    answer = "unchanged";
    EXPECT_EQ(Ask("72", wxID_CANCEL, &answer), QB_ANSWER_CANCEL);
    EXPECT_EQ(answer, "unchanged");
}

// Tests, like the program's start-up, run the toolkit without a running
// event loop. A progress box opened then must not leave a loop of its own
// active: closed, the box goes at the next idle time, and such a loop
// would go with it, from under the yield that reached that idle time.
TEST_F(DialogAskerTest, ProgressWithoutARunningLoopYieldsOnALoopThatOutlivesTheBox)
{
    ASSERT_EQ(wxEventLoopBase::GetActive(), nullptr);
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(asker().UpdateProgress("Merging exposures", 40));
        const wxEventLoopBase* during = wxEventLoopBase::GetActive();
        ASSERT_NE(during, nullptr);
        asker().CloseProgress();
        EXPECT_FALSE(asker().ProgressShown());
        // The yield a redraw makes, then the rounds a test waits.
        wxSafeYield();
        bvtest::Yield(3);
        EXPECT_FALSE(during->IsYielding()) << "the loop is still there, at rest";
        EXPECT_EQ(wxEventLoopBase::GetActive(), nullptr);
    }
}

} // namespace
