// The window layer's side of the dialogs library for tests that show the
// core's real dialogs and boxes: hidden frames to parent them, a report
// window, a position dialog and a question box answering from a script.
// Needs a display.
#ifndef BV_TESTS_SUPPORT_DIALOGDOUBLES_H
#define BV_TESTS_SUPPORT_DIALOGDOUBLES_H

#include <deque>

#include <wx/dialog.h>
#include <wx/progdlg.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialoghost.h"
#include "support/guidoubles.h"

namespace bvtest {

class RecordingReportWindow : public wxFrame, public ReportWindowOps {
public:
    RecordingReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                          const wxPoint& pos, const wxSize& size, long style);
    wxFrame* Window() override { return this; }
    wxTextCtrl* text() override { return textCtrl; }
    void Clear() override { textCtrl->Clear(); }
    void set_ref(ReportWindowOps** r) override { ref = r; }

    ReportWindowOps** ref = nullptr;

private:
    wxTextCtrl* textCtrl;
};

// The position dialog: a number typed into Entry(), then OK or Cancel.
class RecordingPositionDialog : public wxDialog, public PositionDialogOps {
public:
    RecordingPositionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos, const wxSize& size, long style);
    wxDialog* Window() override { return this; }
    void Setup(int last, int current) override;
    int getPos() override;
    wxTextCtrl* Entry() const { return entry; }
    wxString TotalText() const { return total->GetLabel(); }

private:
    wxTextCtrl* entry;
    wxStaticText* total;
};

// No windows: dialogs open without a parent, the question box and the
// position dialog answer Cancel, the report window is never made.
class NullDialogHost : public DialogHost {
public:
    wxFrame* MainFrame() override { return nullptr; }
    wxFrame* Viewer() override { return nullptr; }
    ReportWindowOps* NewReportWindow(wxWindow*, wxWindowID, const wxString&, const wxPoint&,
                                     const wxSize&, long) override
    {
        return nullptr;
    }
    int AskQuestion(wxWindow*, const wxString&, const wxString&, const wxString&, int, int,
                    const wxString[4]) override
    {
        return QB_ANSWER_CANCEL;
    }
    PositionDialogOps* NewPositionDialog(wxWindow*, wxWindowID, const wxString&,
                                         const wxPoint&, const wxSize&, long) override
    {
        return nullptr;
    }
};

// Hidden frames for the main frame and (when asked) the viewer; question
// boxes answer from answers (OK when empty) and are noted.
class RecordingDialogHost : public DialogHost, public CallRecord {
public:
    explicit RecordingDialogHost(bool withViewer = false);
    ~RecordingDialogHost() override;
    wxFrame* MainFrame() override { return mainFrame; }
    wxFrame* Viewer() override { return viewer; }
    ReportWindowOps* NewReportWindow(wxWindow* parent, wxWindowID id, const wxString& title,
                                     const wxPoint& pos, const wxSize& size,
                                     long style) override;
    int AskQuestion(wxWindow* parent, const wxString& title, const wxString& message,
                    const wxString& iconName, int shownButtons, int customButtons,
                    const wxString labels[4]) override;
    PositionDialogOps* NewPositionDialog(wxWindow* parent, wxWindowID id,
                                         const wxString& title, const wxPoint& pos,
                                         const wxSize& size, long style) override;

    wxFrame* mainFrame;
    wxFrame* viewer = nullptr;
    std::deque<int> answers;
    // Called with each new position dialog before it is shown.
    void (*onPositionDialog)(RecordingPositionDialog*) = nullptr;
    RecordingPositionDialog* lastPositionDialog = nullptr;
};

// Installs the dialogs library on a RecordingDialogHost for its lifetime:
// the core's questions then show the real dialogs (answered by
// wxTEST_DIALOG). Put back what was installed before.
class DialogDoubles {
public:
    explicit DialogDoubles(bool withViewer = false);
    ~DialogDoubles();
    DialogDoubles(const DialogDoubles&) = delete;
    DialogDoubles& operator=(const DialogDoubles&) = delete;

    RecordingDialogHost host;

private:
    DialogHost* savedHost;
    GuiWindows* savedWindows;
};

// The progress box the installed dialogs show; null when none.
wxProgressDialog* ShownProgress();

} // namespace bvtest

#endif
