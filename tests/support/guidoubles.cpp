#include "support/guidoubles.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "bv_events.h"

namespace bvtest {

namespace {

std::string Text(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

wxMenuBar* UndoRedoMenuBar()
{
    wxMenu* edit = new wxMenu;
    edit->Append(wxID_UNDO, "Undo\tCtrl-Z");
    edit->Append(wxID_REDO, "Redo\tCtrl-Shift-Z");
    wxMenuBar* bar = new wxMenuBar;
    bar->Append(edit, "Edit");
    return bar;
}

} // namespace

int CallRecord::Count(const std::string& name) const
{
    int n = 0;
    for (const std::string& c : calls)
        n += c.compare(0, name.size() + 1, name + "(") == 0;
    return n;
}

RecordingFrame::RecordingFrame() : wxFrame(nullptr, wxID_ANY, "Brevantoria")
{
    SetMenuBar(UndoRedoMenuBar());
    CreateStatusBar(2);
    wxPanel* panel = new wxPanel(this);
    messageLine = new wxStaticText(panel, wxID_ANY, "");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(messageLine, 0, wxEXPAND | wxALL, 4);
    panel->SetSizer(sizer);
    SetClientSize(480, 200);
}

void RecordingFrame::ShowMessage(const wxString& text, bool busy)
{
    messageLine->SetLabel(text);
    Note("ShowMessage(" + Text(text) + (busy ? ",1)" : ",0)"));
}

void RecordingFrame::EchoAction(const wxString& verb, int n)
{
    Note("EchoAction(" + Text(verb) + "," + std::to_string(n) + ")");
}

void RecordingFrame::ShowMode(const wxString& mode) const
{
    modes.push_back(Text(mode));
}

void RecordingFrame::SetTitle(const wxString& title)
{
    wxFrame::SetTitle(title);
    Note("SetTitle(" + Text(title) + ")");
}

void RecordingFrame::select_gui_update(bool highlight)
{
    Note(highlight ? "select_gui_update(1)" : "select_gui_update(0)");
}

void RecordingFrame::set_path(const wxString& path)
{
    Note("set_path(" + Text(path) + ")");
}

void RecordingFrame::UpdateThumbSizeButtons(int denom)
{
    Note("UpdateThumbSizeButtons(" + std::to_string(denom) + ")");
}

void RecordingFrame::set_sort_options(int index, bool reverse)
{
    Note("set_sort_options(" + std::to_string(index) + (reverse ? ",1)" : ",0)"));
}

void RecordingFrame::recent_setting_sync(const wxString& label, bool enable)
{
    Note("recent_setting_sync(" + Text(label) + (enable ? ",1)" : ",0)"));
}

RecordingBrowser::RecordingBrowser(wxWindow* parent) : wxPanel(parent) {}

void RecordingBrowser::set_tn_denom(int d)
{
    denom = d;
    Note("set_tn_denom(" + std::to_string(d) + ")");
}

void RecordingBrowser::clear_alloc_new_thumbs(int n)
{
    cells.clear();
    Note("clear_alloc_new_thumbs(" + std::to_string(n) + ")");
}

ThumbnailOps* RecordingBrowser::thumbnail(int i)
{
    return i < 0 ? nullptr : &cells[i];
}

void RecordingListBrowser::Select(int i, bool on)
{
    Note("Select(" + std::to_string(i) + (on ? ",1)" : ",0)"));
}

RecordingImager::RecordingImager() : wxFrame(nullptr, wxID_ANY, "Viewer")
{
    SetMenuBar(UndoRedoMenuBar());
}

PImageRing* RecordingImager::MatchImage(const DBRecord&)
{
    Note("MatchImage()");
    return match;
}

bool RecordingImager::CloseImage(bool mayRefuse)
{
    Note(mayRefuse ? "CloseImage(1)" : "CloseImage(0)");
    return closeResult;
}

bool RecordingImager::AddImage(const DBRecord&, bool reconcile)
{
    Note(reconcile ? "AddImage(1)" : "AddImage(0)");
    return addResult;
}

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
    total->SetLabel(wxString::Format("%d", last + 1));
    entry->SetValue(wxString::Format("%d", current + 1));
}

int RecordingPositionDialog::getPos()
{
    long n = 0;
    if (!entry->GetValue().ToLong(&n))
        return -1;
    return static_cast<int>(n) - 1;
}

ReportWindowOps* RecordingGuiWindows::NewReportWindow(wxWindow* parent, wxWindowID id,
                                                      const wxString& title,
                                                      const wxPoint& pos, const wxSize& size,
                                                      long style)
{
    Note("NewReportWindow(" + Text(title) + ")");
    return new RecordingReportWindow(parent, id, title, pos, size, style);
}

int RecordingGuiWindows::AskQuestion(wxWindow*, const wxString& title, const wxString& message,
                                     const wxString&, int shownButtons, int, const wxString[4])
{
    Note("AskQuestion(" + Text(title) + "," + Text(message) + "," +
         std::to_string(shownButtons) + ")");
    if (answers.empty())
        return QB_ANSWER_OK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

PositionDialogOps* RecordingGuiWindows::NewPositionDialog(wxWindow* parent, wxWindowID id,
                                                          const wxString& title,
                                                          const wxPoint& pos, const wxSize& size,
                                                          long style)
{
    Note("NewPositionDialog(" + Text(title) + "," + std::to_string(id) + ")");
    lastPositionDialog = new RecordingPositionDialog(parent, id, title, pos, size, style);
    if (onPositionDialog)
        onPositionDialog(lastPositionDialog);
    return lastPositionDialog;
}

} // namespace bvtest

// The window layer's print options; only counted here.
class PrintOptions {};

namespace bvtest {

PrintOptions* RecordingExchange::NewPrintOptions()
{
    Note("NewPrintOptions()");
    liveOptions++;
    return new PrintOptions;
}

void RecordingExchange::DeletePrintOptions(PrintOptions* options)
{
    Note("DeletePrintOptions()");
    liveOptions--;
    delete options;
}

bool RecordingExchange::checkRecords(bool update, PContext* ctx)
{
    Note(std::string("checkRecords(") + (update ? "1," : "0,") + (ctx ? "1)" : "0)"));
    if (cancel)
        gConfirmResponse = 2;
    return changed;
}

GuiDoubles::GuiDoubles(bool withImager)
    : frame(new RecordingFrame), savedMain(gMainWindow), savedImager(gImager),
      savedWindows(gGuiWindows), savedExchange(gExchange)
{
    if (withImager)
        imager = new RecordingImager;
    gMainWindow = frame;
    gImager = imager;
    gGuiWindows = &windows;
    gExchange = &exchange;
}

GuiDoubles::~GuiDoubles()
{
    gMainWindow = savedMain;
    gImager = savedImager;
    gGuiWindows = savedWindows;
    gExchange = savedExchange;
    if (imager)
        imager->Destroy();
    frame->Destroy();
}

} // namespace bvtest
