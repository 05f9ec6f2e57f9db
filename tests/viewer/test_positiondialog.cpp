// The position dialog as a person uses it: the shown position and total,
// entries typed into the field and OK pressed while the dialog runs
// modally; and the viewer's Set Position and the core's position question
// showing it through the program's dialog maker.
#include "viewer_fixture.h"

#include <functional>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "bv_events.h"
#include "dialoghost.h"
#include "positiondialog.h"
#include "programdialoghost.h"
#include "standins.h"

using namespace bvtest;

namespace {

// What the scripted user saw after each refused entry.
struct Seen {
    std::vector<std::string> refused;
    bool allRed = true;
    bool stayedOpen = true;
    std::string shot;
};

PositionDialog* ShownPositionDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (PositionDialog* d = dynamic_cast<PositionDialog*>(w))
            if (d->IsModal())
                return d;
    return nullptr;
}

void PressOk(PositionDialog* dialog)
{
    wxWindow* ok = dialog->FindWindow(wxID_OK);
    wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
    press.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(press);
}

// Once the dialog runs, types each entry and presses OK; the last entry
// (empty: the shown one) must close it. shot names a screenshot taken
// after the refused entries.
void TypeWhenShown(std::vector<std::string> entries, Seen* seen, const std::string& shot = "")
{
    wxTheApp->CallAfter([entries, seen, shot] {
        PositionDialog* dialog = ShownPositionDialog();
        if (!dialog) {
            ADD_FAILURE() << "no position dialog shown";
            return;
        }
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            dialog->Field()->ChangeValue(entries[i]);
            PressOk(dialog);
            seen->refused.push_back(entries[i]);
            seen->allRed &= dialog->Field()->GetForegroundColour() == *wxRED;
            seen->stayedOpen &= dialog->IsModal();
        }
        if (!shot.empty()) {
            dialog->Refresh();
            dialog->Update();
            Yield(3);
            seen->shot = SaveScreenshot(dialog, shot);
        }
        if (!entries.back().empty())
            dialog->Field()->ChangeValue(entries.back());
        PressOk(dialog);
    });
}

class PositionDialogTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        parent = new wxFrame(nullptr, wxID_ANY, "Brevantoria");
    }
    void TearDown() override
    {
        parent->Destroy();
        ViewerTest::TearDown();
    }
    wxFrame* parent = nullptr;
};

} // namespace

TEST_F(PositionDialogTest, OnlyAWholeNumberWithinTheTotalCloses)
{
    PositionDialog dialog(parent, 17600, "Position Dialog");
    dialog.Setup(9, 0);
    EXPECT_EQ(dialog.Field()->GetValue(), "1");
    EXPECT_EQ(dialog.TotalLabel()->GetLabel(), "10");
    EXPECT_EQ(dialog.Field()->GetId(), POSITION_FIELD_ID);
    EXPECT_TRUE(dialog.HasFlag(wxCAPTION));
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_TRUE(dialog.HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    Seen seen;
    TypeWhenShown({"11", "0", "-3", "2.5", "x", "7a", "", "inf", "10"}, &seen,
                  "position_dialog_red");
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.getPos(), 9);
    EXPECT_EQ(seen.refused.size(), 8u);
    EXPECT_TRUE(seen.allRed);
    EXPECT_TRUE(seen.stayedOpen);
    EXPECT_FALSE(seen.shot.empty());
    EXPECT_FALSE(IsBlankImage(seen.shot));
}

TEST_F(PositionDialogTest, TheShownValueUnchangedGivesTheCurrentIndex)
{
    PositionDialog dialog(parent, 17600, "Position Dialog");
    dialog.Setup(4, 3);
    Seen seen;
    TypeWhenShown({""}, &seen);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.getPos(), 3);
    EXPECT_TRUE(seen.refused.empty());
}

TEST_F(PositionDialogTest, TheViewerAndTheCoreAskThroughTheProgramsMaker)
{
    ASSERT_EQ(gDialogHost, nullptr);
    GuiWindows* savedWindows = gGuiWindows;
    InstallStandIns();
    InstallDialogHost(parent);
    SetPositionDialogMaker(NewPositionDialog);

    Seen seen;
    TypeWhenShown({"7", "3"}, &seen);
    EXPECT_EQ(positionDialog(4, 0), 2) << "the main window's Position...";
    EXPECT_EQ(seen.refused, std::vector<std::string>{"7"});

    Show({Fake("a"), Fake("b"), Fake("c")});
    for (int i = 0; i < 3; ++i)
        ctx()->Select(i, true);
    port.OpenImager(0);
    TypeWhenShown({"3"}, &seen);
    wxCommandEvent ask(wxEVT_MENU, VID_SET_POSITION);
    viewer()->ProcessWindowEvent(ask);
    EXPECT_EQ(CurrentIndex(), 2) << "Set Position...";

    SetPositionDialogMaker(nullptr);
    RemoveDialogHost();
    RemoveStandIns();
    gGuiWindows = savedWindows;
}

// Enter typed in the field presses the default button: an entry within the
// total closes the dialog, one beyond it turns red and keeps it open.
TEST_F(PositionDialogTest, EnterInTheFieldPressesOK)
{
    PositionDialog dialog(parent, 17600, "Position Dialog");
    dialog.Setup(9, 0);
    struct Typed {
        bool refusedRed = false, refusedOpen = false, closed = false;
    } typed;
    wxTheApp->CallAfter([&dialog, &typed] {
        wxUIActionSimulator sim;
        dialog.Field()->SetFocus();
        Yield(5);
        // The keys reach the field through the X server: wait for each.
        auto until = [](std::function<bool()> done) {
            for (int i = 0; i < 200 && !done(); ++i) {
                Yield(1);
                wxMilliSleep(5);
            }
        };
        auto type = [&](const char* entry) {
            dialog.Field()->SelectAll();
            sim.Text(entry);
            until([&] { return dialog.Field()->GetValue() == entry; });
            sim.Char(WXK_RETURN);
        };
        type("12");
        until([&] { return dialog.Field()->GetForegroundColour() == *wxRED; });
        typed.refusedRed = dialog.Field()->GetForegroundColour() == *wxRED;
        typed.refusedOpen = dialog.IsModal();
        type("4");
        until([&] { return !dialog.IsModal(); });
        typed.closed = !dialog.IsModal();
        // Keeps the test from waiting for ever when Enter did nothing.
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(typed.closed) << "Enter closed it";
    EXPECT_TRUE(typed.refusedRed);
    EXPECT_TRUE(typed.refusedOpen);
    EXPECT_EQ(dialog.getPos(), 3);
}
