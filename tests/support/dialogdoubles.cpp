/*
 * Stands in for the application's dialogs: the host notes each request as text, then builds a
 * plain wx window or answers from a queue that the test fills. DialogDoubles puts this host in
 * place for its own lifetime and afterwards restores the two globals it found. ShownProgress
 * reaches past the host to the progress dialog of the window port in force.
 */
#include "support/dialogdoubles.h"

#include <wx/sizer.h>

#include "dialogasker.h"

namespace bvtest {

namespace {

std::string Text(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

} // namespace

RecordingReportWindow::RecordingReportWindow(wxWindow* parent, wxWindowID id,
                                             const wxString& title, const wxPoint& pos,
                                             const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    textCtrl = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY);
}

RecordingPositionDialog::RecordingPositionDialog(wxWindow* parent, wxWindowID id,
                                                 const wxString& title, const wxPoint& pos,
                                                 const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    entry = new wxTextCtrl(this, wxID_ANY, "");
    total = new wxStaticText(this, wxID_ANY, "");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(entry, 0, wxEXPAND | wxALL, 4);
    sizer->Add(total, 0, wxEXPAND | wxALL, 4);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 4);
    SetSizer(sizer);
}

void RecordingPositionDialog::Setup(int last, int current)
{
    // The caller counts from 0 and the dialog from 1: Setup(9, 0) shows a total of 10 and the
    // entry 1.
    total->SetLabel(wxString::Format("%d", last + 1));
    entry->SetValue(wxString::Format("%d", current + 1));
}

int RecordingPositionDialog::getPos()
{
    // Undoes the shift of Setup, so "3" gives 2. Empty or non-numeric text gives -1, and so does
    // "0"; a number beyond the total is passed on unchecked.
    long n = 0;
    if (!entry->GetValue().ToLong(&n))
        return -1;
    return static_cast<int>(n) - 1;
}

RecordingDialogHost::RecordingDialogHost(bool withViewer)
    : mainFrame(new wxFrame(nullptr, wxID_ANY, "Brevantoria"))
{
    if (withViewer)
        viewer = new wxFrame(nullptr, wxID_ANY, "Viewer");
}

RecordingDialogHost::~RecordingDialogHost()
{
    // Top-level windows go through Destroy, not delete, so that wx can hold back the deletion
    // until their pending events are handled.
    if (viewer)
        viewer->Destroy();
    mainFrame->Destroy();
}

ReportWindowOps* RecordingDialogHost::NewReportWindow(wxWindow* parent, wxWindowID id,
                                                      const wxString& title,
                                                      const wxPoint& pos, const wxSize& size,
                                                      long style)
{
    Note("NewReportWindow(" + Text(title) + ")");
    return new RecordingReportWindow(parent, id, title, pos, size, style);
}

int RecordingDialogHost::AskQuestion(wxWindow*, const wxString& title,
                                     const wxString& message, const wxString&,
                                     int shownButtons, int, const wxString[4])
{
    Note("AskQuestion(" + Text(title) + "," + Text(message) + "," +
         std::to_string(shownButtons) + ")");
    // Answers are used up in the order they were queued; once none are left, each question gets
    // OK, so a test need only queue the answers that differ.
    if (answers.empty())
        return QB_ANSWER_OK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

PositionDialogOps* RecordingDialogHost::NewPositionDialog(wxWindow* parent, wxWindowID id,
                                                          const wxString& title,
                                                          const wxPoint& pos,
                                                          const wxSize& size, long style)
{
    Note("NewPositionDialog(" + Text(title) + "," + std::to_string(id) + ")");
    lastPositionDialog = new RecordingPositionDialog(parent, id, title, pos, size, style);
    // The hook runs before the caller receives the dialog, so it sees the entry and the total
    // still empty; text it puts in the entry is overwritten by a later Setup.
    if (onPositionDialog)
        onPositionDialog(lastPositionDialog);
    return lastPositionDialog;
}

DialogDoubles::DialogDoubles(bool withViewer)
    : host(withViewer), savedHost(gDialogHost), savedWindows(gGuiWindows)
{
    // The previous globals are already saved by the initialisers at this point; saving them after
    // the install could record the doubles themselves.
    installDialogs(&host);
}

DialogDoubles::~DialogDoubles()
{
    // Must come before the globals are restored, or the call would go to the earlier window port
    // and not to the one used during the test.
    if (gGuiWindows)
        gGuiWindows->CloseProgress();
    gDialogHost = savedHost;
    gGuiWindows = savedWindows;
}

wxProgressDialog* ShownProgress()
{
    // The cast gives null both when no window port is set and when the port is of another type, so
    // either case reads as no progress dialog.
    DialogAsker* asker = dynamic_cast<DialogAsker*>(gGuiWindows);
    return asker ? asker->Progress() : nullptr;
}

} // namespace bvtest
