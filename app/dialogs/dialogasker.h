// The core's questions put with the toolkit's boxes and this library's
// dialogs, on the windows gDialogHost gives. installDialogs makes one of
// these gGuiWindows; tests of the dialogs may make their own.
#ifndef BV_DIALOGASKER_H
#define BV_DIALOGASKER_H

#include "guiops.h"

class wxProgressDialog;

class DialogAsker : public GuiWindows {
public:
    // gDialogHost's question box; Cancel without a host.
    int AskQuestion(const wxString& title, const wxString& message, const wxString& iconName,
                    int shownButtons, int customButtons, const wxString labels[4]) override;
    using GuiWindows::AskMessage;
    int AskMessage(const MessageQuestion& box) override;
    int Alert(const wxString& text) override;
    int AskLine(const wxString& title, const wxString& prompt, const wxString& initial,
                wxString* answer) override;
    int AskText(const wxString& title, const wxString& prompt, const wxString& initial,
                wxString* answer) override;
    int AskFieldValue(const wxString& title, const wxString& prompt,
                      const wxArrayString* choices, const wxString& initial, bool removable,
                      wxString* value, bool* remove) override;
    int AskTimeAdjustment(TimeAdjustment* adjust) override;
    int EditFields(DBFieldInfo* table, int index, int* field) override;
    void RefreshFieldEditor() override;
    int AskOpenPath(const PathQuestion& question, wxString* path) override;
    int AskSavePath(PathQuestion* question, wxString* path) override;
    int AskFolder(const PathQuestion& question, wxString* path) override;
    // gDialogHost's position dialog; Cancel without a host or dialog.
    int AskPosition(int last, int current, int* position) override;
    bool UpdateProgress(const wxString& text, int percent) override;
    void CloseProgress() override;
    bool ProgressShown() const override { return progress != nullptr; }
    void BeginBusy() override;
    void EndBusy() override;
    void SafeYield() override;
    LogWindowOps* NewLogWindow(const wxString& title) override;

    // The open progress box; null when none.
    wxProgressDialog* Progress() const { return progress; }

private:
    void LendLoop();
    void TakeBackLoop();

    wxProgressDialog* progress = nullptr;
    // Whether this asker made the process's spare loop the active one.
    bool lent = false;
};

#endif
