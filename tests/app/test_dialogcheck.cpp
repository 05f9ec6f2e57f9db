// The dialog answerer's guard timer against dialogs that end before it
// fires. A short guard stands in for a run slower than the ten seconds
// that the tests give a dialog: its timer then comes due after the dialog
// is gone, as it did under load.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <string>

#include <wx/dialog.h>
#include <wx/time.h>

#include "app/dialogcheck.h"

namespace {

using bvtest::WhenShown;

const int kGuardMs = 50;

// Runs the event loop until ms milliseconds have passed, then a few
// rounds more, so that a timer due by then has been delivered.
void YieldFor(int ms)
{
    const wxLongLong start = wxGetLocalTimeMillis();
    while (wxGetLocalTimeMillis() - start < ms)
        bvtest::Yield(1);
    bvtest::Yield(3);
}

// As the application shows most dialogs: on the stack of the function
// that shows it, gone when it returns.
__attribute__((noinline)) int ShowOnStack(wxWindow* parent)
{
    wxDialog dialog(parent, wxID_ANY, "On the stack");
    return dialog.ShowModal();
}

using DialogCheckTest = bvtest::DialogTest;

TEST_F(DialogCheckTest, GuardGoesWithADialogThatLivedOnTheStack)
{
    {
        WhenShown answer([](wxDialog* d) { d->EndModal(wxID_OK); }, kGuardMs);
        EXPECT_EQ(ShowOnStack(frame), wxID_OK);
        EXPECT_EQ(answer.shown, 1);
    }
    YieldFor(4 * kGuardMs);
}

TEST_F(DialogCheckTest, GuardGoesWithADestroyedDialog)
{
    WhenShown answer([](wxDialog* d) { d->EndModal(wxID_OK); }, kGuardMs);
    wxDialog* dialog = new wxDialog(frame, wxID_ANY, "Destroyed");
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    dialog->Destroy();
    YieldFor(4 * kGuardMs);
}

// A dialog kept (hidden) once answered is not cancelled later.
TEST_F(DialogCheckTest, AnsweredDialogKeptIsLeftAlone)
{
    wxDialog* dialog = new wxDialog(frame, wxID_ANY, "Kept");
    {
        WhenShown answer([](wxDialog* d) { d->EndModal(wxID_OK); }, kGuardMs);
        EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    }
    YieldFor(4 * kGuardMs);
    EXPECT_FALSE(dialog->IsModal());
    dialog->Destroy();
    bvtest::Yield();
}

// A kept dialog shown again answers to its new guard only: the first
// showing's guard, due meanwhile, leaves the second showing alone.
TEST_F(DialogCheckTest, DialogShownAgainKeepsOnlyItsNewGuard)
{
    wxDialog* dialog = new wxDialog(frame, wxID_ANY, "Shown twice");
    {
        WhenShown answer([](wxDialog* d) { d->EndModal(wxID_OK); }, kGuardMs);
        EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    }
    WhenShown slowAnswer(
        [](wxDialog* d) {
            YieldFor(4 * kGuardMs);
            d->EndModal(wxID_OK);
        },
        100 * kGuardMs);
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    dialog->Destroy();
    bvtest::Yield();
}

// A dialog nobody answers is still cancelled, and the test fails.
TEST_F(DialogCheckTest, UnansweredDialogIsCancelledAndFails)
{
    testing::TestPartResultArray failures;
    int answer = 0;
    {
        testing::ScopedFakeTestPartResultReporter intercept(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        WhenShown ignore([](wxDialog*) {}, kGuardMs);
        answer = ShowOnStack(frame);
    }
    EXPECT_EQ(answer, wxID_CANCEL);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("the dialog was never answered"),
              std::string::npos);
    YieldFor(4 * kGuardMs);
}

} // namespace
