// Shared steps of the dialog tests: act on a modal dialog from inside its
// own modal loop, and check that a dialog's controls are whole and apart.
#ifndef BV_TESTS_APP_DIALOGCHECK_H
#define BV_TESTS_APP_DIALOGCHECK_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/anybutton.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "support/wxtestapp.h"

namespace bvtest {

// Cancels the modal dialog, failing the test, when it is still in its
// modal loop after ms milliseconds, so that a lost simulated input cannot
// hang the run. The timer goes with its dialog: most dialogs live on the
// stack of the code that shows them, and a timer outliving one would
// deliver its event to a window that is gone (a run slower than the delay
// jumped into the stack). It stops when the modal loop ends (the dialog
// hides), so that a dialog kept and shown again answers to its new guard
// only; it is deleted at the next idle time, as the dialog may still send
// events while it is taken down.
inline void CancelWhenUnanswered(wxDialog* dialog, int ms, const std::string& failure)
{
    wxTimer* guard = new wxTimer;
    guard->Bind(wxEVT_TIMER, [dialog, failure](wxTimerEvent&) {
        if (!dialog->IsModal())
            return;
        ADD_FAILURE() << failure;
        dialog->EndModal(wxID_CANCEL);
    });
    dialog->Bind(wxEVT_SHOW, [guard](wxShowEvent& event) {
        if (!event.IsShown())
            guard->Stop();
        event.Skip();
    });
    dialog->Bind(wxEVT_DESTROY, [dialog, guard](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == dialog) {
            guard->Stop();
            wxTheApp->ScheduleForDestruction(guard);
        }
        event.Skip();
    });
    guard->StartOnce(ms);
}

// While it lives, each modal dialog that shows runs action once its modal
// loop runs; a dialog still open after guardMilliseconds is cancelled
// and fails the test.
class WhenShown : public wxModalDialogHook {
public:
    explicit WhenShown(std::function<void(wxDialog*)> act, int guardMilliseconds = 10000)
        : action(std::move(act)), guardMs(guardMilliseconds)
    {
        Register();
    }
    ~WhenShown() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        ++shown;
        dialog->CallAfter([this, dialog] { action(dialog); });
        CancelWhenUnanswered(dialog, guardMs, "the dialog was never answered");
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
    int shown = 0;

private:
    std::function<void(wxDialog*)> action;
    int guardMs;
};

// Sends a click of the button id to the dialog as its button would.
inline void PressButton(wxDialog* dialog, int id)
{
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->GetEventHandler()->ProcessEvent(click);
}

// Moves the pointer to the middle of window and clicks, as a person would.
inline void ClickOn(wxWindow* window)
{
    wxUIActionSimulator sim;
    const wxRect r = window->GetScreenRect();
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    Yield(3);
    sim.MouseClick();
    Yield(3);
}

// Every shown child of the dialog lies apart from the others and inside
// the client area, and every label and button is at least its best size,
// so no text is cut.
inline void ExpectWholeAndApart(wxWindow* dialog)
{
    const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
    std::vector<wxWindow*> shown;
    for (wxWindow* child : dialog->GetChildren())
        if (child->IsShown())
            shown.push_back(child);
    for (size_t i = 0; i < shown.size(); ++i) {
        const wxRect r = shown[i]->GetRect();
        const wxString name = shown[i]->GetLabel();
        EXPECT_TRUE(client.Contains(r)) << name << " lies outside the dialog";
        if (dynamic_cast<wxStaticText*>(shown[i]) || dynamic_cast<wxAnyButton*>(shown[i])) {
            EXPECT_GE(r.width, shown[i]->GetBestSize().x) << name << " is cut";
            EXPECT_GE(r.height, shown[i]->GetBestSize().y) << name << " is cut";
        }
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(r.Intersects(shown[j]->GetRect()))
                << name << " overlaps " << shown[j]->GetLabel();
    }
}

// A screenshot of the shown dialog that is not one colour; its path.
inline std::string ShotNotBlank(wxWindow* dialog, const std::string& name)
{
    const std::string path = SaveScreenshot(dialog, name);
    EXPECT_FALSE(path.empty()) << name;
    EXPECT_FALSE(IsBlankImage(path)) << path;
    return path;
}

// Shows the dialog, checks that its controls are whole and apart and takes
// its screenshot, then destroys it.
inline void CheckLooks(wxDialog* dialog, const std::string& name)
{
    dialog->Show();
    Yield(10);
    ExpectWholeAndApart(dialog);
    ShotNotBlank(dialog, name);
    dialog->Destroy();
    Yield();
}

// Dialog tests: wx started and a shown main frame to parent the dialogs.
class DialogTest : public WxTest {
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "main");
        frame->Show();
        Yield();
    }
    wxFrame* frame = nullptr;
};

} // namespace bvtest

#endif
