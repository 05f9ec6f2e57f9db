#include "dialogasker.h"

#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "adjusttime.h"
#include "bv_events.h"
#include "dialoghost.h"
#include "editfield.h"
#include "fieldentry.h"
#include "logwindow.h"
#include "pmainw.h"
#include "textentry.h"

DialogHost* gDialogHost = nullptr;

namespace {

enum { POSITION_DIALOG_ID = 17600 };

long MessageStyle(int buttons, BoxIcon icon)
{
    static const long kIcons[] = {wxICON_QUESTION, wxICON_INFORMATION, wxICON_EXCLAMATION,
                                  wxICON_ERROR};
    long style = kIcons[icon];
    if (buttons & QB_OK)
        style |= wxOK;
    if (buttons & (QB_YES | QB_NO))
        style |= wxYES_NO;
    if (buttons & QB_CANCEL)
        style |= wxCANCEL;
    return style;
}

// Active while a progress box shows and no loop of the toolkit's runs: a
// box would otherwise make a loop of its own and delete it with itself,
// at idle time, from under the yield that got there. One for the process,
// never deleted.
wxEventLoopBase* spareLoop()
{
    static wxEventLoopBase* loop = new wxEventLoop;
    return loop;
}

// A change the screen reports as done reaches the catalog before the
// person gets a dialog: the idle sync waits while a modal loop runs, and a
// dialog may stay open until the session ends. Every modal dialog, box
// and chooser of the toolkit passes here, whoever opened it.
class SyncBeforeDialogs : public wxModalDialogHook {
public:
    void Install(bool on)
    {
        if (on && !installed)
            Register();
        else if (!on && installed)
            Unregister();
        installed = on;
    }

protected:
    int Enter(wxDialog*) override
    {
        if (gMain)
            gMain->SyncBeforeOutside();
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    bool installed = false;
};

} // namespace

void installDialogs(DialogHost* host)
{
    static DialogAsker asker;
    // Never deleted: the toolkit's list of hooks may go first at exit.
    static SyncBeforeDialogs* syncing = new SyncBeforeDialogs;
    syncing->Install(host != nullptr);
    // The box belongs to the windows of the host it was opened on.
    asker.CloseProgress();
    gDialogHost = host;
    gGuiWindows = host ? &asker : nullptr;
}

wxFrame* MainFrameWindow()
{
    return gDialogHost ? gDialogHost->MainFrame() : nullptr;
}

wxWindow* ActiveParentWindow()
{
    wxFrame* viewer = gDialogHost ? gDialogHost->Viewer() : nullptr;
    if (viewer && viewer->IsActive())
        return viewer;
    return MainFrameWindow();
}

namespace {

int askOverViewer = 0;

} // namespace

AskOverViewer::AskOverViewer() { ++askOverViewer; }
AskOverViewer::~AskOverViewer() { --askOverViewer; }

wxWindow* QuestionParentWindow()
{
    wxFrame* viewer = gDialogHost ? gDialogHost->Viewer() : nullptr;
    if (askOverViewer > 0 && viewer && viewer->IsShown())
        return viewer;
    return MainFrameWindow();
}

wxWindow* ParentFor(AskParent over)
{
    switch (over) {
    case ASK_OVER_MAIN_FRAME:
        return MainFrameWindow();
    case ASK_OVER_VIEWER:
        return gDialogHost ? gDialogHost->Viewer() : nullptr;
    case ASK_OVER_ACTIVE:
        return nullptr;
    case ASK_OVER_SUBJECT:
        break;
    }
    return QuestionParentWindow();
}

int DialogAsker::AskQuestion(const wxString& title, const wxString& message,
                             const wxString& iconName, int shownButtons, int customButtons,
                             const wxString labels[4])
{
    if (!gDialogHost)
        return QB_ANSWER_CANCEL;
    return gDialogHost->AskQuestion(QuestionParentWindow(), title, message, iconName,
                                    shownButtons, customButtons, labels);
}

int DialogAsker::AskMessage(const MessageQuestion& question)
{
    wxMessageDialog box(ParentFor(question.over), question.message, question.title,
                        MessageStyle(question.buttons, question.icon));
    return box.ShowModal();
}

int DialogAsker::Alert(const wxString& text)
{
    // Messages of the library may begin with a lower-case word; a box's
    // sentence does not.
    wxString sentence = text;
    if (!sentence.empty() && wxIslower(sentence[0]))
        sentence[0] = wxToupper(sentence[0]);
    wxMessageDialog box(QuestionParentWindow(), sentence, _("Alert"), wxOK | wxICON_ERROR);
    CloseProgress();
    const int answer = box.ShowModal();
    wxBell();
    return answer;
}

int DialogAsker::AskLine(const wxString& title, const wxString& prompt,
                         const wxString& initial, wxString* answer)
{
    wxTextEntryDialog dialog(QuestionParentWindow(), prompt, title, initial,
                             wxOK | wxCANCEL | wxCENTRE);
    const int id = dialog.ShowModal();
    if (id == wxID_OK)
        *answer = dialog.GetValue();
    return id;
}

int DialogAsker::AskText(const wxString& title, const wxString& prompt,
                         const wxString& initial, wxString* answer)
{
    askText(MainFrameWindow(), title, prompt, initial, answer);
    return gConfirmResponse;
}

int DialogAsker::AskFieldValue(const wxString& title, const wxString& prompt,
                               const wxArrayString* choices, const wxString& initial,
                               bool removable, wxString* value, bool* remove)
{
    askFieldValue(MainFrameWindow(), title, prompt, choices, initial, removable, value, remove);
    return gConfirmResponse;
}

int DialogAsker::AskTimeAdjustment(TimeAdjustment* adjust)
{
    AdjustTime dialog(MainFrameWindow(), adjust->absolute);
    dialog.dateLabel->SetLabel(adjust->dateLabel);
    dialog.modeLabel->SetLabel(adjust->modeLabel);
    for (int i = 0; i < 6; i++)
        dialog.setField(i, wxString::FromUTF8(adjust->fields[(size_t)i].c_str()));
    const int id = dialog.ShowModal();
    adjust->fields = dialog.fieldTexts();
    return id;
}

int DialogAsker::EditFields(DBFieldInfo* table, int index, int* field)
{
    *field = showFieldEditor(table, index);
    return gConfirmResponse;
}

void DialogAsker::RefreshFieldEditor()
{
    refreshFieldEditor();
}

namespace {

// The file chooser of question with style; on OK *path and the filter
// entry left selected.
int AskFile(PathQuestion* question, long style, wxString* path)
{
    wxFileDialog chooser(ParentFor(question->over), question->title, question->folder,
                         question->name, question->wildcard, style);
    chooser.SetFilterIndex(question->filter);
    const int id = chooser.ShowModal();
    if (id != wxID_OK)
        return id;
    question->filter = chooser.GetFilterIndex();
    *path = chooser.GetPath();
    // A chooser answered without being shown (the toolkit's test hook)
    // leaves the native part empty; the answer is in the common part.
    if (path->empty())
        *path = chooser.wxFileDialogBase::GetPath();
    return id;
}

} // namespace

// The working folder stays as it is: no wxFD_CHANGE_DIR.
int DialogAsker::AskOpenPath(const PathQuestion& question, wxString* path)
{
    PathQuestion asked = question;
    return AskFile(&asked, wxFD_OPEN | (question.mustExist ? wxFD_FILE_MUST_EXIST : 0), path);
}

int DialogAsker::AskSavePath(PathQuestion* question, wxString* path)
{
    return AskFile(question, wxFD_SAVE | (question->confirmReplace ? wxFD_OVERWRITE_PROMPT : 0),
                   path);
}

int DialogAsker::AskFolder(const PathQuestion& question, wxString* path)
{
    wxDirDialog chooser(ParentFor(question.over), question.title, question.folder);
    const int id = chooser.ShowModal();
    if (id == wxID_OK)
        *path = chooser.GetPath();
    return id;
}

int DialogAsker::AskPosition(int last, int current, int* position)
{
    PositionDialogOps* dlg =
        gDialogHost ? gDialogHost->NewPositionDialog(
                          ActiveParentWindow(), POSITION_DIALOG_ID, _("Position Dialog"),
                          wxDefaultPosition, wxSize(400, 300),
                          wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX |
                              wxTAB_TRAVERSAL)
                    : nullptr;
    if (!dlg)
        return wxID_CANCEL;
    dlg->Setup(last, current);
    const int id = dlg->Window()->ShowModal();
    if (id != wxID_CANCEL)
        *position = dlg->getPos();
    dlg->Window()->Destroy();
    return id;
}

// Before the program's loop runs (at start-up, and in tests that drive
// the windows directly) no loop is active.
void DialogAsker::LendLoop()
{
    if (wxEventLoopBase::GetActive())
        return;
    wxEventLoopBase::SetActive(spareLoop());
    lent = true;
}

// Only when the lent loop is still the active one: a loop started since
// keeps its place and puts back the lent one when it ends.
void DialogAsker::TakeBackLoop()
{
    if (lent && wxEventLoopBase::GetActive() == spareLoop())
        wxEventLoopBase::SetActive(nullptr);
    lent = false;
}

bool DialogAsker::UpdateProgress(const wxString& text, int percent)
{
    if (!progress) {
        LendLoop();
        progress = new wxProgressDialog(_("Progress"), text, 100, ActiveParentWindow(),
                                        wxPD_APP_MODAL | wxPD_AUTO_HIDE);
        // The box goes with the window it opened over (a viewer closed while
        // it showed); the next report then opens a new one.
        progress->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == progress) {
                progress = nullptr;
                TakeBackLoop();
            }
            event.Skip();
        });
    }
    return progress->Update(percent, text);
}

// Destroyed, never deleted: an error may be reported from inside its own
// Update.
void DialogAsker::CloseProgress()
{
    if (!progress)
        return;
    wxProgressDialog* dlg = progress;
    progress = nullptr;
    dlg->Hide();
    dlg->Destroy();
    TakeBackLoop();
}

void DialogAsker::BeginBusy()
{
    wxBeginBusyCursor();
}

void DialogAsker::EndBusy()
{
    wxEndBusyCursor();
}

LogWindowOps* DialogAsker::NewLogWindow(const wxString& title)
{
    return new BvLogWindow(MainFrameWindow(), title.wc_str());
}

void DialogAsker::SafeYield()
{
    wxSafeYield(nullptr, true);
}
